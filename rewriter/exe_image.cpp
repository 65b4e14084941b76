#include "rewriter/exe_image.h"

#include <algorithm>
#include <cstring>

#include "rewriter/bytes.h"
#include "rewriter/fatal_error.h"

namespace {

using namespace rewriter_bytes;

// Offsets inside NtHeaders: the signature, the file header at 4 and the
// optional header at 24.
constexpr std::uint32_t NumberOfSectionsAt = 4 + 2;
constexpr std::uint32_t PointerToSymbolTableAt = 4 + 8;
constexpr std::uint32_t SizeOfOptionalHeaderAt = 4 + 16;
constexpr std::uint32_t MagicAt = 24;
constexpr std::uint32_t SectionAlignmentAt = 24 + 32;
constexpr std::uint32_t FileAlignmentAt = 24 + 36;
constexpr std::uint32_t SizeOfImageAt = 24 + 56;
constexpr std::uint32_t SizeOfHeadersAt = 24 + 60;
constexpr std::uint32_t CheckSumAt = 24 + 64;

constexpr std::uint32_t SectionEntrySize = 40;
constexpr std::uint32_t DirectoryCount = 16;
constexpr std::uint32_t SecurityDirectory = 4;
constexpr std::uint32_t DebugDirectory = 6;
constexpr std::uint32_t DebugEntrySize = 28;
constexpr std::uint32_t ScnMemDiscardable = 0x02000000;


std::string sectionName(const std::uint8_t name[8]) {
  std::string text(reinterpret_cast<const char*>(name), 8);
  text.resize(std::strlen(text.c_str()));
  return "\"" + text + "\"";
}

// The loader takes a VirtualSize of 0 to mean SizeOfRawData.
std::uint32_t virtualExtent(const TSection& section) {
  return section.VirtualSize != 0 ? section.VirtualSize : section.SizeOfRawData;
}

bool powerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

std::uint64_t alignUp(std::uint64_t value, std::uint32_t alignment) {
  return value + (alignment - value % alignment) % alignment;
}

}  // namespace

TExeImage::~TExeImage() = default;

std::uint32_t TExeImage::Field32(std::uint32_t at) const { return get32(NtHeaders + at); }
void TExeImage::SetField32(std::uint32_t at, std::uint32_t value) { put32(NtHeaders + at, value); }
std::uint16_t TExeImage::NumberOfSections() const { return get16(NtHeaders + NumberOfSectionsAt); }

std::uint32_t TExeImage::SectionTableOffset() const { return get32(DosHeader + 60) + NtHeadersSize(); }

std::uint32_t TExeImage::HeadersEnd() const {
  return SectionTableOffset() + SectionEntrySize * NumberOfSections();
}

void TExeImage::Unpack() {
  TChunk::Unpack();
  TSadReader reader;
  const std::string& name = Source.Name;

  if (Size < 64) FatalError(name + " is not a Windows program: it is too short");
  reader.Read(DosHeader, Source, 64);
  if (DosHeader[0] != 'M' || DosHeader[1] != 'Z') FatalError(name + " is not a Windows program: no MZ header");
  const std::uint32_t lfanew = get32(DosHeader + 60);
  if (lfanew < 64) FatalError(name + ": the PE header offset (e_lfanew " + hex(lfanew) + ") lies inside the DOS header");
  if (lfanew > Size || Size - lfanew < 24 + 2) {
    FatalError(name + ": the PE header offset (e_lfanew " + hex(lfanew) + ") lies past the end of the file");
  }
  Stub.Source = Source + 64;
  Stub.Size = lfanew - 64;

  reader.Read(NtHeaders, Source + lfanew, 24 + 2);
  if (std::memcmp(NtHeaders, "PE\0\0", 4) != 0) FatalError(name + " is not a Windows program: no PE signature");
  const std::uint16_t magic = get16(NtHeaders + MagicAt);
  if (magic == 0x10B) {
    Pe32Plus = false;
  } else if (magic == 0x20B) {
    Pe32Plus = true;
  } else {
    FatalError(name + ": unsupported optional header magic " + hex(magic) + " (expected 0x10B or 0x20B)");
  }
  if (get16(NtHeaders + SizeOfOptionalHeaderAt) != OptionalHeaderSize()) {
    FatalError(name + ": unexpected optional header size " + std::to_string(get16(NtHeaders + SizeOfOptionalHeaderAt)) +
               " (expected " + std::to_string(OptionalHeaderSize()) + ")");
  }
  if (Size - lfanew < NtHeadersSize()) FatalError(name + ": the PE headers run past the end of the file");
  reader.Read(NtHeaders, Source + lfanew, NtHeadersSize());

  const std::uint32_t count = NumberOfSections();
  if (count == 0) FatalError(name + ": the program has no sections");
  const std::uint64_t tableEnd = static_cast<std::uint64_t>(SectionTableOffset()) + SectionEntrySize * count;
  if (tableEnd > Size) FatalError(name + ": the section table runs past the end of the file");
  std::vector<std::uint8_t> table(static_cast<std::size_t>(SectionEntrySize) * count);
  reader.Read(table.data(), Source + SectionTableOffset(), SectionEntrySize * count);

  const std::uint32_t headersEnd = static_cast<std::uint32_t>(tableEnd);
  std::uint32_t firstData = headersEnd;
  std::uint32_t dataEnd = headersEnd;
  bool anyData = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = &table[i * SectionEntrySize];
    const std::uint32_t rawSize = get32(entry + 16);
    const std::uint32_t rawPointer = get32(entry + 20);
    if (rawSize == 0) continue;
    if (rawPointer > Size || rawSize > Size - rawPointer) {
      FatalError(name + ": the data of section " + sectionName(entry) + " lies past the end of the file");
    }
    if (rawPointer < headersEnd) {
      FatalError(name + ": the data of section " + sectionName(entry) + " overlaps the headers");
    }
    firstData = anyData ? std::min(firstData, rawPointer) : rawPointer;
    dataEnd = std::max(dataEnd, rawPointer + rawSize);
    anyData = true;
  }
  HeaderGap.Source = Source + headersEnd;
  HeaderGap.Size = firstData - headersEnd;
  // The tail starts after the last raw data of any section: a last table
  // entry without raw data (or out of file order) must not make the tail
  // repeat the sections.
  OldTailOffset = dataEnd;
  Tail.Source = Source + dataEnd;
  Tail.Size = Size > dataEnd ? Size - dataEnd : 0;

  if (Field32(DirectoryCountOffset()) != DirectoryCount) FatalError("Variable sized directories not yet implemented");
  if (Field32(DirectoryOffset() + 8 * SecurityDirectory) != 0) FatalError("Security sections not yet implemented");

  const std::uint32_t fileAlignment = Field32(FileAlignmentAt);
  const std::uint32_t sectionAlignment = Field32(SectionAlignmentAt);
  if (!powerOfTwo(fileAlignment)) FatalError(name + ": FileAlignment " + hex(fileAlignment) + " is not a power of two");
  if (!powerOfTwo(sectionAlignment)) {
    FatalError(name + ": SectionAlignment " + hex(sectionAlignment) + " is not a power of two");
  }

  // Below a page, the loader wants every section at the same offset in the
  // file as in memory, which a layout that advances the two by different
  // sizes does not keep; and raw data padded beyond the section alignment
  // would overlap the next section in memory.
  if (sectionAlignment < 0x1000) {
    FatalError(name + ": SectionAlignment " + hex(sectionAlignment) + " is below a page; such images are not supported");
  }
  if (fileAlignment > sectionAlignment) {
    FatalError(name + ": FileAlignment " + hex(fileAlignment) + " is larger than SectionAlignment " +
               hex(sectionAlignment));
  }

  Sections.clear();
  OldPlaces.clear();
  ResourceSection = nullptr;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = &table[i * SectionEntrySize];
    std::unique_ptr<TSection> section;
    if (std::strncmp(reinterpret_cast<const char*>(entry), ".rsrc", 6) == 0) {
      auto resources = std::make_unique<TResourceSection>();
      ResourceSection = resources.get();
      section = std::move(resources);
    } else {
      section = std::make_unique<TPureSection>();
    }
    section->Source = Source + get32(entry + 20);
    section->Size = get32(entry + 16);
    std::memcpy(section->Name, entry, 8);
    section->VirtualSize = get32(entry + 8);
    section->VirtualAddress = get32(entry + 12);
    section->SizeOfRawData = get32(entry + 16);
    section->PointerToRelocations = get32(entry + 24);
    section->PointerToLinenumbers = get32(entry + 28);
    section->NumberOfRelocations = get16(entry + 32);
    section->NumberOfLinenumbers = get16(entry + 34);
    section->Characteristics = get32(entry + 36);
    for (std::uint32_t j = 0; j < DirectoryCount; ++j) {
      const std::uint32_t address = Field32(DirectoryOffset() + 8 * j);
      const std::uint32_t size = Field32(DirectoryOffset() + 8 * j + 4);
      if (section->VirtualAddress <= address && address - section->VirtualAddress < virtualExtent(*section)) {
        section->Directories.push_back({j, address - section->VirtualAddress, size});
      }
    }
    OldPlaces.push_back({get32(entry + 20), get32(entry + 16), section->VirtualAddress, virtualExtent(*section)});
    Sections.push_back(std::move(section));
  }

  // A table in the bytes after the section table would be lost: those bytes
  // are not written again.
  const std::uint32_t firstAddress = Sections.front()->VirtualAddress;
  for (std::uint32_t j = 0; j < DirectoryCount; ++j) {
    const std::uint32_t address = Field32(DirectoryOffset() + 8 * j);
    if (j != SecurityDirectory && address != 0 && address >= headersEnd && address < firstAddress) {
      FatalError(name + ": data directory " + std::to_string(j) + " lies between the section table and the " +
                 "first section, where nothing is kept");
    }
  }
  // The loader finds the resources through data directory 2 alone; a tree
  // rebuilt where it does not point would hold the inserted file where
  // nothing looks for it.
  if (ResourceSection != nullptr) {
    const std::uint32_t resources = Field32(DirectoryOffset() + 8 * 2);
    if (resources != ResourceSection->VirtualAddress) {
      FatalError(name + ": the resource table (data directory 2, at " + hex(resources) +
                 ") does not start the section named .rsrc (at " + hex(ResourceSection->VirtualAddress) + ")");
    }
  }
  CollectFileReferences(reader);
}

void TExeImage::CollectFileReferences(TSadReader& reader) {
  References.clear();
  const std::uint32_t symbols = Field32(PointerToSymbolTableAt);
  if (symbols != 0) References.push_back({PointerToSymbolTableAt, symbols, true, false, "symbol table"});

  const std::uint32_t debugAddress = Field32(DirectoryOffset() + 8 * DebugDirectory);
  const std::uint32_t debugSize = Field32(DirectoryOffset() + 8 * DebugDirectory + 4);
  if (debugAddress == 0 || debugSize == 0) return;
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    TSection& section = *Sections[k];
    if (&section == ResourceSection) continue;
    const OldPlace& place = OldPlaces[k];
    if (debugAddress < place.VirtualAddress || debugAddress - place.VirtualAddress >= place.VirtualSize) continue;
    const std::uint32_t inside = debugAddress - place.VirtualAddress;
    const std::uint32_t entries = debugSize / DebugEntrySize;
    if (inside > place.SizeOfRawData ||
        static_cast<std::uint64_t>(entries) * DebugEntrySize > place.SizeOfRawData - inside) {
      FatalError(Source.Name + ": the debug directory lies outside the data of section " + sectionName(section.Name));
    }
    std::vector<std::uint8_t> table(static_cast<std::size_t>(entries) * DebugEntrySize);
    reader.Read(table.data(), section.Source + inside, entries * DebugEntrySize);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t field = place.PointerToRawData + inside + i * DebugEntrySize;
      const std::uint32_t address = get32(&table[i * DebugEntrySize + 20]);
      const std::uint32_t pointer = get32(&table[i * DebugEntrySize + 24]);
      if (address != 0) References.push_back({field + 20, address, false, true, "debug data address"});
      if (pointer != 0) References.push_back({field + 24, pointer, false, false, "debug data"});
    }
    return;
  }
}

bool TExeImage::MapFileOffset(const Layout& layout, std::uint32_t offset, std::uint32_t& moved) const {
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    const OldPlace& place = OldPlaces[k];
    if (place.SizeOfRawData == 0 || offset < place.PointerToRawData ||
        offset - place.PointerToRawData >= place.SizeOfRawData) {
      continue;
    }
    // The resource section is built anew: nothing in it keeps its place.
    if (Sections[k].get() == ResourceSection) return false;
    moved = layout.FileOffsets[k] + (offset - place.PointerToRawData);
    return true;
  }
  if (offset >= OldTailOffset && offset <= Size) {
    moved = layout.TailOffset + (offset - OldTailOffset);
    return true;
  }
  return false;
}

TExeImage::Layout TExeImage::LayOut() {
  const std::uint32_t fileAlignment = Field32(FileAlignmentAt);
  const std::uint32_t sectionAlignment = Field32(SectionAlignmentAt);
  Layout layout;
  const std::uint64_t headers = 64 + static_cast<std::uint64_t>(Stub.CurrentSize()) + NtHeadersSize() +
                                static_cast<std::uint64_t>(SectionEntrySize) * Sections.size();
  std::uint64_t v = alignUp(headers, sectionAlignment);
  std::uint64_t f = alignUp(headers, fileAlignment);
  layout.HeaderEnd = static_cast<std::uint32_t>(f);
  for (auto& section : Sections) {
    if (section->Unpacked) section->PackedSize();
    section->VirtualAddress = static_cast<std::uint32_t>(v);
    v = alignUp(v + virtualExtent(*section), sectionAlignment);
    layout.FileOffsets.push_back(static_cast<std::uint32_t>(f));
    f = alignUp(f + section->SizeOfRawData, fileAlignment);
    if (v > 0xFFFFFFFFu) FatalError(Source.Name + ": the sections would not fit in a 32-bit address space");
    if (f > MaximumOffset) FatalError("The program would take 2 GiB or more");
    for (const TDirectoryTable& directory : section->Directories) {
      SetField32(DirectoryOffset() + 8 * directory.Index, section->VirtualAddress + directory.Offset);
      SetField32(DirectoryOffset() + 8 * directory.Index + 4, directory.Size);
    }
  }
  SetField32(SizeOfImageAt, static_cast<std::uint32_t>(v));
  layout.TailOffset = static_cast<std::uint32_t>(f);
  const std::uint64_t total = f + Tail.CurrentSize();
  if (total > MaximumOffset) FatalError("The program would take 2 GiB or more");
  layout.Total = static_cast<std::uint32_t>(total);
  return layout;
}

void TExeImage::CheckMovedSections() const {
  // Code and data refer to each other by fixed addresses that nothing here
  // can update; only sections that hold nothing the program refers to that
  // way (discardable ones such as the base relocations, found through their
  // data directory) may move in memory.
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    const TSection& section = *Sections[k];
    if (&section == ResourceSection || section.VirtualAddress == OldPlaces[k].VirtualAddress) continue;
    if ((section.Characteristics & ScnMemDiscardable) != 0) continue;
    FatalError(Source.Name + ": section " + sectionName(section.Name) + " would move from address " +
               hex(OldPlaces[k].VirtualAddress) + " to " + hex(section.VirtualAddress) +
               ", and the program's references to it cannot be updated");
  }
}

std::uint32_t TExeImage::PackedSize() {
  const std::uint32_t fileAlignment = Field32(FileAlignmentAt);
  std::uint64_t length = alignUp(64 + static_cast<std::uint64_t>(Stub.CurrentSize()) + NtHeadersSize() +
                                     static_cast<std::uint64_t>(SectionEntrySize) * Sections.size(),
                                 fileAlignment);
  for (auto& section : Sections) length = alignUp(length + section->CurrentSize(), fileAlignment);
  length += Tail.CurrentSize();
  if (length > MaximumOffset) FatalError("The program would take 2 GiB or more");
  return static_cast<std::uint32_t>(length);
}

void TExeImage::Pack(TSadWriter& writer) {
  const std::uint32_t fileAlignment = Field32(FileAlignmentAt);
  const Layout layout = LayOut();
  CheckMovedSections();

  // File offsets held in the headers and in the debug directory follow the
  // bytes they point at.
  for (const FileReference& reference : References) {
    std::uint32_t value = reference.Value;
    if (reference.Rva) {
      for (std::size_t k = 0; k < Sections.size(); ++k) {
        const OldPlace& place = OldPlaces[k];
        if (value >= place.VirtualAddress && value - place.VirtualAddress < place.VirtualSize) {
          value = Sections[k]->VirtualAddress + (value - place.VirtualAddress);
          break;
        }
      }
    } else if (!MapFileOffset(layout, reference.Value, value)) {
      FatalError(Source.Name + ": the " + reference.What + " at file offset " + hex(reference.Value) +
                 " lies where nothing keeps its place; it cannot be moved");
    }
    if (reference.InHeaders) {
      SetField32(reference.Where, value);
    } else if (value != reference.Value) {
      std::uint32_t where = 0;
      if (!MapFileOffset(layout, reference.Where, where)) {
        FatalError(Source.Name + ": the debug directory lies where nothing keeps its place");
      }
      writer.AddPatch(where, value);
    }
  }

  SetField32(SizeOfHeadersAt, layout.HeaderEnd);
  // A checksum set by the linker stays valid; a zero one stays zero.
  const bool checksum = Field32(CheckSumAt) != 0;
  const std::uint32_t checksumOffset = get32(DosHeader + 60) + CheckSumAt;
  if (checksum) {
    SetField32(CheckSumAt, 0);
    writer.EnableChecksum();
  }

  writer.Copy(TSad::Memory(DosHeader), 64);
  Stub.WriteChild(writer);
  writer.Copy(TSad::Memory(NtHeaders), NtHeadersSize());
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    const TSection& section = *Sections[k];
    std::uint8_t entry[SectionEntrySize] = {};
    std::memcpy(entry, section.Name, 8);
    put32(entry + 8, section.VirtualSize);
    put32(entry + 12, section.VirtualAddress);
    put32(entry + 16, static_cast<std::uint32_t>(alignUp(section.SizeOfRawData, fileAlignment)));
    // A section without raw data has no place in the file: the format asks
    // for 0 there, and tools that copy sections would otherwise take the
    // bytes at the position for its content.
    put32(entry + 20, section.SizeOfRawData != 0 ? layout.FileOffsets[k] : 0);
    std::uint32_t relocations = section.PointerToRelocations;
    std::uint32_t linenumbers = section.PointerToLinenumbers;
    if ((relocations != 0 && !MapFileOffset(layout, section.PointerToRelocations, relocations)) ||
        (linenumbers != 0 && !MapFileOffset(layout, section.PointerToLinenumbers, linenumbers))) {
      FatalError(Source.Name + ": the relocations or line numbers of section " + sectionName(section.Name) +
                 " lie where nothing keeps its place; they cannot be moved");
    }
    put32(entry + 24, relocations);
    put32(entry + 28, linenumbers);
    put16(entry + 32, section.NumberOfRelocations);
    put16(entry + 34, section.NumberOfLinenumbers);
    put32(entry + 36, section.Characteristics);
    writer.Copy(TSad::Memory(entry), SectionEntrySize);
  }
  writer.Align(fileAlignment);
  for (auto& section : Sections) {
    section->WriteChild(writer);
    writer.Align(fileAlignment);
  }
  Tail.WriteChild(writer);
  if (checksum) {
    const std::uint32_t value = writer.Checksum();
    writer.Overwrite(checksumOffset, value);
    SetField32(CheckSumAt, value);
  }
}

void TExeImage::Rebase(TSad from, std::uint8_t* block) {
  TChunk::Rebase(from, block);
  Stub.Rebase(from, block);
  HeaderGap.Rebase(from, block);
  for (auto& section : Sections) section->Rebase(from, block);
  Tail.Rebase(from, block);
}

void TExeImage::Load() {
  TChunk::Load();
  Stub.Load();
  HeaderGap.Load();
  for (auto& section : Sections) section->Load();
  Tail.Load();
}
