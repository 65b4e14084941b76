#include "rewriter/exe_image.h"

#include <algorithm>
#include <cstring>

#include "rewriter/fatal_error.h"

namespace {

using pe::get;
using pe::put;
using Section = pe::SectionHeader;
using Debug = pe::DebugDirectoryEntry;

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

}  // namespace

TExeImage::~TExeImage() = default;

std::uint32_t TExeImage::NumberOfRvaAndSizes() const {
  return Pe32Plus ? get<pe::OptionalHeader64::NumberOfRvaAndSizes>(OptionalHeader)
                  : get<pe::OptionalHeader32::NumberOfRvaAndSizes>(OptionalHeader);
}

std::uint32_t TExeImage::DirectoryAddress(std::uint32_t index) const {
  return get<pe::DataDirectory::VirtualAddress>(DataDirectories[index]);
}

std::uint32_t TExeImage::DirectorySize(std::uint32_t index) const {
  return get<pe::DataDirectory::Size>(DataDirectories[index]);
}

// --- Unpacking -------------------------------------------------------------

void TExeImage::Unpack() {
  TChunk::Unpack();
  TSadReader reader;
  ReadHeaders(reader);
  const std::vector<SectionEntry> table = ReadSectionTable(reader);
  FindTail(table);
  CheckDirectoryCount();
  CheckAlignments();
  MakeSections(table);
  CheckSectionPlaces();
  CheckDirectoryPlaces();
  CollectFileReferences(reader);
  CollectLoadConfiguration(reader);
}

void TExeImage::ReadHeaders(TSadReader& reader) {
  const std::string& name = Source.Name;
  if (Size < pe::DosHeader::size) FatalError(name + " is not a Windows program: it is too short");
  reader.Read(DosHeader, Source, pe::DosHeader::size);
  if (get<pe::DosHeader::Magic>(DosHeader) != pe::DosHeader::magic) {
    FatalError(name + " is not a Windows program: no MZ header");
  }
  const std::uint32_t lfanew = NewHeaderOffset();
  if (lfanew < pe::DosHeader::size) {
    FatalError(name + ": the PE header offset (e_lfanew " + Hex(lfanew) + ") lies inside the DOS header");
  }
  // Enough for the signature, the file header and the optional header's
  // Magic, which says how long the rest is.
  constexpr std::uint32_t untilMagic = pe::NtHeaders::optionalHeaderAt + pe::OptionalHeader::Magic::end;
  if (lfanew > Size || Size - lfanew < untilMagic) {
    FatalError(name + ": the PE header offset (e_lfanew " + Hex(lfanew) + ") lies past the end of the file");
  }
  Stub.Source = Source + pe::DosHeader::size;
  Stub.Size = lfanew - pe::DosHeader::size;

  std::uint8_t signature[pe::Signature::size];
  reader.Read(signature, Source + lfanew, pe::Signature::size);
  reader.Read(FileHeader, Source + lfanew + pe::NtHeaders::fileHeaderAt, pe::FileHeader::size);
  reader.Read(OptionalHeader, Source + lfanew + pe::NtHeaders::optionalHeaderAt, pe::OptionalHeader::Magic::end);
  if (get<pe::Signature::Value>(signature) != pe::Signature::value) {
    FatalError(name + " is not a Windows program: no PE signature");
  }
  const std::uint16_t magic = get<pe::OptionalHeader::Magic>(OptionalHeader);
  if (!pe::optionalHeaderFormat(magic, Format)) {
    FatalError(name + ": unsupported optional header magic " + Hex(magic) + " (expected 0x10B or 0x20B)");
  }
  Pe32Plus = magic == pe::pe32Plus.magic;
  const std::uint16_t optionalSize = get<pe::FileHeader::SizeOfOptionalHeader>(FileHeader);
  if (optionalSize != OptionalHeaderSize()) {
    FatalError(name + ": unexpected optional header size " + std::to_string(optionalSize) + " (expected " +
               std::to_string(OptionalHeaderSize()) + ")");
  }
  if (Size - lfanew < NtHeadersSize()) FatalError(name + ": the PE headers run past the end of the file");
  const TSad optional = Source + lfanew + pe::NtHeaders::optionalHeaderAt;
  reader.Read(OptionalHeader, optional, Format.dataDirectoryAt);
  reader.Read(DataDirectories, optional + Format.dataDirectoryAt, sizeof DataDirectories);
}

std::vector<TExeImage::SectionEntry> TExeImage::ReadSectionTable(TSadReader& reader) {
  const std::uint32_t count = NumberOfSections();
  if (count == 0) FatalError(Source.Name + ": the program has no sections");
  const std::uint64_t tableEnd = static_cast<std::uint64_t>(SectionTableOffset()) + Section::size * count;
  if (tableEnd > Size) FatalError(Source.Name + ": the section table runs past the end of the file");
  std::vector<SectionEntry> table(count);
  reader.Read(table.data(), Source + SectionTableOffset(), Section::size * count);
  return table;
}

void TExeImage::FindTail(const std::vector<SectionEntry>& table) {
  const std::uint32_t headersEnd = SectionTableOffset() + Section::size * NumberOfSections();
  std::uint32_t dataEnd = headersEnd;
  for (const SectionEntry& entry : table) {
    const std::uint32_t rawSize = get<Section::SizeOfRawData>(entry);
    const std::uint32_t rawPointer = get<Section::PointerToRawData>(entry);
    if (rawSize == 0) continue;
    if (rawPointer > Size || rawSize > Size - rawPointer) {
      FatalError(Source.Name + ": the data of section " + sectionName(entry.data()) + " lies past the end of the file");
    }
    if (rawPointer < headersEnd) {
      FatalError(Source.Name + ": the data of section " + sectionName(entry.data()) + " overlaps the headers");
    }
    dataEnd = std::max(dataEnd, rawPointer + rawSize);
  }
  // The tail starts after the last raw data of any section: a last table
  // entry without raw data (or out of file order) must not make the tail
  // repeat the sections.
  OldTailOffset = dataEnd;
  Tail.Source = Source + dataEnd;
  Tail.Size = Size > dataEnd ? Size - dataEnd : 0;
}

void TExeImage::CheckDirectoryCount() const {
  if (NumberOfRvaAndSizes() != pe::DataDirectory::count) FatalError("Variable sized directories not yet implemented");
  if (!ReadOnly && Signed()) FatalError("Security sections not yet implemented");
}

void TExeImage::CheckAlignments() const {
  const std::string& name = Source.Name;
  const std::uint32_t fileAlignment = FileAlignment();
  const std::uint32_t sectionAlignment = SectionAlignment();
  if (!powerOfTwo(fileAlignment)) FatalError(name + ": FileAlignment " + Hex(fileAlignment) + " is not a power of two");
  if (!powerOfTwo(sectionAlignment)) {
    FatalError(name + ": SectionAlignment " + Hex(sectionAlignment) + " is not a power of two");
  }
  // Below a page, the loader wants every section at the same offset in the
  // file as in memory, which a layout that advances the two by different
  // sizes does not keep; and raw data padded beyond the section alignment
  // would overlap the next section in memory.
  if (sectionAlignment < 0x1000) {
    FatalError(name + ": SectionAlignment " + Hex(sectionAlignment) + " is below a page; such images are not supported");
  }
  if (fileAlignment > sectionAlignment) {
    FatalError(name + ": FileAlignment " + Hex(fileAlignment) + " is larger than SectionAlignment " +
               Hex(sectionAlignment));
  }
}

void TExeImage::MakeSections(const std::vector<SectionEntry>& table) {
  Sections.clear();
  OldPlaces.clear();
  ResourceSection = nullptr;
  for (const SectionEntry& entry : table) {
    std::unique_ptr<TSection> section;
    if (std::strncmp(reinterpret_cast<const char*>(entry.data()), ".rsrc", 6) == 0) {
      auto resources = std::make_unique<TResourceSection>();
      ResourceSection = resources.get();
      section = std::move(resources);
    } else {
      section = std::make_unique<TPureSection>();
    }
    const std::uint32_t rawPointer = get<Section::PointerToRawData>(entry);
    section->Source = Source + rawPointer;
    section->Size = get<Section::SizeOfRawData>(entry);
    std::memcpy(section->Name, entry.data() + Section::Name::offset, Section::Name::width);
    section->VirtualSize = get<Section::VirtualSize>(entry);
    section->VirtualAddress = get<Section::VirtualAddress>(entry);
    section->SizeOfRawData = get<Section::SizeOfRawData>(entry);
    section->PointerToRelocations = get<Section::PointerToRelocations>(entry);
    section->PointerToLinenumbers = get<Section::PointerToLinenumbers>(entry);
    section->NumberOfRelocations = get<Section::NumberOfRelocations>(entry);
    section->NumberOfLinenumbers = get<Section::NumberOfLinenumbers>(entry);
    section->Characteristics = get<Section::Characteristics>(entry);
    for (std::uint32_t j = 0; j < pe::DataDirectory::count; ++j) {
      const std::uint32_t address = DirectoryAddress(j);
      if (section->VirtualAddress <= address && address - section->VirtualAddress < virtualExtent(*section)) {
        section->Directories.push_back({j, address - section->VirtualAddress, DirectorySize(j)});
      }
    }
    OldPlaces.push_back({rawPointer, section->SizeOfRawData, section->VirtualAddress, virtualExtent(*section)});
    Sections.push_back(std::move(section));
  }
}

void TExeImage::CheckSectionPlaces() {
  // The loader maps the headers first and then each section above the one
  // before it; an image whose sections overlap in memory does not load, and
  // a data directory inside two sections would follow whichever moved last.
  auto refuse = [this](std::size_t i, const std::string& why) {
    FatalError(Source.Name + ": section " + sectionName(Sections[i]->Name) + why);
  };
  std::uint64_t end = SectionTableOffset() + Section::size * NumberOfSections();
  const std::uint32_t sectionAlignment = SectionAlignment();
  for (std::size_t i = 0; i < Sections.size(); ++i) {
    const TSection& section = *Sections[i];
    // Nor does one whose section starts between two alignment steps; laid
    // out again, the section would move and every reference into it break.
    if (section.VirtualAddress % sectionAlignment != 0) {
      refuse(i, " at address " + Hex(section.VirtualAddress) + " is not aligned to SectionAlignment " +
                    Hex(sectionAlignment));
    }
    if (section.VirtualAddress < end) {
      refuse(i, " at address " + Hex(section.VirtualAddress) +
                    " overlaps the headers or the section before it in memory");
    }
    end = static_cast<std::uint64_t>(section.VirtualAddress) + virtualExtent(section);
  }
  // The loader reads raw data from an offset rounded down to 512 bytes, not
  // from one between.
  const std::uint32_t fileAlignment = FileAlignment();
  for (std::size_t i = 0; i < OldPlaces.size(); ++i) {
    const OldPlace& place = OldPlaces[i];
    if (place.SizeOfRawData != 0 && place.PointerToRawData % fileAlignment != 0) {
      refuse(i, "'s raw data at " + Hex(place.PointerToRawData) + " is not aligned to FileAlignment " +
                    Hex(fileAlignment));
    }
  }
  // Two sections may share raw data in the file (an installer system puts
  // .reloc's inside .rsrc's), and the loader maps each from its own place.
  // Laid out again, each section gets its own copy of those bytes: sound as
  // long as nothing changes them, since a change would reach one copy only.
  // One sweep over the starts and ends finds the runs two sections share.
  std::vector<std::pair<std::uint32_t, int>> edges;
  for (const OldPlace& place : OldPlaces) {
    if (place.SizeOfRawData == 0) continue;
    edges.emplace_back(place.PointerToRawData, 1);
    edges.emplace_back(place.PointerToRawData + place.SizeOfRawData, -1);
  }
  // At one offset, ends before starts: sections that only touch share nothing.
  std::sort(edges.begin(), edges.end());
  SharedRawData.clear();
  int covering = 0;
  for (const auto& [offset, step] : edges) {
    covering += step;
    if (step > 0 && covering == 2) SharedRawData.emplace_back(offset, offset);
    if (step < 0 && covering == 1) SharedRawData.back().second = offset;
  }
}

void TExeImage::CheckDirectoryPlaces() const {
  const std::string& name = Source.Name;
  // A table in the bytes after the section table would be lost: those bytes
  // are not written again.
  const std::uint32_t headersEnd = SectionTableOffset() + Section::size * NumberOfSections();
  const std::uint32_t firstAddress = Sections.front()->VirtualAddress;
  for (std::uint32_t j = 0; j < pe::DataDirectory::count; ++j) {
    const std::uint32_t address = DirectoryAddress(j);
    if (j != pe::DataDirectory::security && address != 0 && address >= headersEnd && address < firstAddress) {
      FatalError(name + ": data directory " + std::to_string(j) + " lies between the section table and the " +
                 "first section, where nothing is kept");
    }
  }
  // The loader finds the resources through their data directory alone; a
  // tree rebuilt where it does not point would hold the inserted file where
  // nothing looks for it.
  if (ResourceSection != nullptr) {
    const std::uint32_t resources = DirectoryAddress(pe::DataDirectory::resources);
    if (resources != ResourceSection->VirtualAddress) {
      FatalError(name + ": the resource table (data directory 2, at " + Hex(resources) +
                 ") does not start the section named .rsrc (at " + Hex(ResourceSection->VirtualAddress) + ")");
    }
  }
}

void TExeImage::CollectFileReferences(TSadReader& reader) {
  SymbolTable = get<pe::FileHeader::PointerToSymbolTable>(FileHeader);
  DebugReferences.clear();
  const std::uint32_t debugAddress = DirectoryAddress(pe::DataDirectory::debug);
  const std::uint32_t debugSize = DirectorySize(pe::DataDirectory::debug);
  if (debugAddress == 0 || debugSize == 0) return;
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    TSection& section = *Sections[k];
    if (&section == ResourceSection) continue;
    const OldPlace& place = OldPlaces[k];
    if (debugAddress < place.VirtualAddress || debugAddress - place.VirtualAddress >= place.VirtualSize) continue;
    const std::uint32_t inside = debugAddress - place.VirtualAddress;
    const std::uint32_t entries = debugSize / Debug::size;
    if (inside > place.SizeOfRawData ||
        static_cast<std::uint64_t>(entries) * Debug::size > place.SizeOfRawData - inside) {
      FatalError(Source.Name + ": the debug directory lies outside the data of section " + sectionName(section.Name));
    }
    std::vector<std::array<std::uint8_t, Debug::size>> table(entries);
    reader.Read(table.data(), section.Source + inside, entries * Debug::size);
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint32_t entryAt = place.PointerToRawData + inside + i * Debug::size;
      const std::uint32_t address = get<Debug::AddressOfRawData>(table[i]);
      const std::uint32_t pointer = get<Debug::PointerToRawData>(table[i]);
      if (address != 0) {
        DebugReferences.push_back({entryAt + Debug::AddressOfRawData::offset, address, true, "debug data address"});
      }
      if (pointer != 0) {
        DebugReferences.push_back({entryAt + Debug::PointerToRawData::offset, pointer, false, "debug data"});
      }
    }
    return;
  }
}

void TExeImage::CollectLoadConfiguration(TSadReader& reader) {
  HasLoadConfiguration = false;
  LoadConfigurationHoldsAddresses = false;
  const std::uint32_t address = DirectoryAddress(pe::DataDirectory::loadConfiguration);
  if (address == 0) return;
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    const OldPlace& place = OldPlaces[k];
    if (address < place.VirtualAddress || address - place.VirtualAddress >= place.VirtualSize) continue;
    HasLoadConfiguration = true;
    LoadConfigurationSection = k;
    const std::uint32_t inside = address - place.VirtualAddress;
    if (inside >= place.SizeOfRawData) return;
    // The structure as far as its Size says and the section's data go.
    const std::uint32_t available = place.SizeOfRawData - inside;
    std::uint8_t sizeField[4] = {};
    if (available < sizeof sizeField) return;
    reader.Read(sizeField, Sections[k]->Source + inside, sizeof sizeField);
    std::vector<std::uint8_t> structure(std::min(available, little_endian::get32(sizeField)));
    reader.Read(structure.data(), Sections[k]->Source + inside, static_cast<std::uint32_t>(structure.size()));
    // Its fields up to DependentLoadFlags are numbers and flags, but for
    // LockPrefixTable; from EditList on, the fields hold addresses or
    // describe tables found by address.
    auto nonzero = [&structure](std::uint32_t from, std::uint32_t to) {
      for (std::uint32_t i = from; i < to && i < structure.size(); ++i) {
        if (structure[i] != 0) return true;
      }
      return false;
    };
    auto holdsAddresses = [&](auto layout) {
      using Layout = decltype(layout);
      return nonzero(Layout::LockPrefixTable::offset, Layout::LockPrefixTable::end) ||
             nonzero(Layout::EditList::offset, static_cast<std::uint32_t>(structure.size()));
    };
    LoadConfigurationHoldsAddresses =
        Pe32Plus ? holdsAddresses(pe::LoadConfiguration64{}) : holdsAddresses(pe::LoadConfiguration32{});
    return;
  }
}

// --- Laying out --------------------------------------------------------------

TExeImage::Layout TExeImage::LayOut() {
  const std::uint32_t fileAlignment = FileAlignment();
  const std::uint32_t sectionAlignment = SectionAlignment();
  Layout layout;
  const std::uint64_t headers = pe::DosHeader::size + static_cast<std::uint64_t>(Stub.CurrentSize()) +
                                NtHeadersSize() + static_cast<std::uint64_t>(Section::size) * Sections.size();
  std::uint64_t address = AlignUp(headers, sectionAlignment);
  std::uint64_t offset = AlignUp(headers, fileAlignment);
  layout.HeaderEnd = static_cast<std::uint32_t>(offset);
  for (auto& section : Sections) {
    // A rebuilt section learns its sizes here.
    if (section->Unpacked) section->PackedSize();
    layout.VirtualAddresses.push_back(static_cast<std::uint32_t>(address));
    address = AlignUp(address + virtualExtent(*section), sectionAlignment);
    layout.FileOffsets.push_back(static_cast<std::uint32_t>(offset));
    offset = AlignUp(offset + section->SizeOfRawData, fileAlignment);
    if (address > 0xFFFFFFFFu) FatalError(Source.Name + ": the sections would not fit in a 32-bit address space");
    if (offset > MaximumOffset) FatalError("The program would take 2 GiB or more");
  }
  layout.ImageSize = static_cast<std::uint32_t>(address);
  layout.TailOffset = static_cast<std::uint32_t>(offset);
  const std::uint64_t total = offset + Tail.CurrentSize();
  if (total > MaximumOffset) FatalError("The program would take 2 GiB or more");
  layout.Total = static_cast<std::uint32_t>(total);
  return layout;
}

void TExeImage::Place(const Layout& layout) {
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    TSection& section = *Sections[k];
    section.VirtualAddress = layout.VirtualAddresses[k];
    for (const TDirectoryTable& directory : section.Directories) {
      put<pe::DataDirectory::VirtualAddress>(DataDirectories[directory.Index], section.VirtualAddress + directory.Offset);
      put<pe::DataDirectory::Size>(DataDirectories[directory.Index], directory.Size);
    }
  }
  put<pe::OptionalHeader::SizeOfImage>(OptionalHeader, layout.ImageSize);
  put<pe::OptionalHeader::SizeOfHeaders>(OptionalHeader, layout.HeaderEnd);
}

void TExeImage::CheckMovedSections() const {
  // Code and data refer to each other by fixed addresses that nothing here
  // can update; only sections that hold nothing the program refers to that
  // way (discardable ones such as the base relocations, found through their
  // data directory) may move in memory.
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    const TSection& section = *Sections[k];
    if (&section == ResourceSection || section.VirtualAddress == OldPlaces[k].VirtualAddress) continue;
    // The loader finds the load configuration through its directory, which
    // follows the section; the addresses inside it would not.
    if (HasLoadConfiguration && k == LoadConfigurationSection && LoadConfigurationHoldsAddresses) {
      FatalError(Source.Name + ": the load configuration in section " + sectionName(section.Name) +
                 " would move from address " + Hex(OldPlaces[k].VirtualAddress) + " to " +
                 Hex(section.VirtualAddress) + ", and the addresses it holds cannot be updated");
    }
    if ((section.Characteristics & Section::memoryDiscardable) != 0) continue;
    FatalError(Source.Name + ": section " + sectionName(section.Name) + " would move from address " +
               Hex(OldPlaces[k].VirtualAddress) + " to " + Hex(section.VirtualAddress) +
               ", and the program's references to it cannot be updated");
  }
}

bool TExeImage::MapFileOffset(const Layout& layout, std::uint32_t offset, std::uint32_t& moved) const {
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    const OldPlace& place = OldPlaces[k];
    if (place.SizeOfRawData == 0 || offset < place.PointerToRawData ||
        offset - place.PointerToRawData >= place.SizeOfRawData) {
      continue;
    }
    // The resource section is built anew: nothing in it keeps its place,
    // unless another section shares the bytes and keeps them.
    if (Sections[k].get() == ResourceSection) continue;
    moved = layout.FileOffsets[k] + (offset - place.PointerToRawData);
    return true;
  }
  if (offset >= OldTailOffset && offset <= Size) {
    moved = layout.TailOffset + (offset - OldTailOffset);
    return true;
  }
  return false;
}

void TExeImage::RefuseChangeToSharedBytes(std::uint32_t offset, std::uint32_t size, const std::string& what) const {
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
  auto shared = std::upper_bound(SharedRawData.begin(), SharedRawData.end(), offset,
                                 [](std::uint32_t at, const auto& run) { return at < run.second; });
  if (shared == SharedRawData.end() || shared->first >= end) return;
  const std::uint32_t byte = std::max(offset, shared->first);
  std::vector<std::string> names;
  for (std::size_t k = 0; k < Sections.size() && names.size() < 2; ++k) {
    const OldPlace& place = OldPlaces[k];
    if (place.SizeOfRawData != 0 && byte >= place.PointerToRawData && byte - place.PointerToRawData < place.SizeOfRawData) {
      names.push_back(sectionName(Sections[k]->Name));
    }
  }
  FatalError(Source.Name + ": " + what + ", at file offset " + Hex(offset) + ", lies in raw data that sections " +
             names.front() + " and " + names.back() + " share in the file; changed in one of them, it would differ " +
             "in the other");
}

// File offsets held in the headers and in the debug directory follow the
// bytes they point at.
void TExeImage::MoveSymbolTable(const Layout& layout) {
  if (SymbolTable == 0) return;
  std::uint32_t moved = 0;
  if (!MapFileOffset(layout, SymbolTable, moved)) {
    FatalError(Source.Name + ": the symbol table at file offset " + Hex(SymbolTable) +
               " lies where nothing keeps its place; it cannot be moved");
  }
  put<pe::FileHeader::PointerToSymbolTable>(FileHeader, moved);
}

void TExeImage::MoveDebugData(const Layout& layout, TSadWriter& writer) const {
  for (const DebugReference& reference : DebugReferences) {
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
      FatalError(Source.Name + ": the " + reference.What + " at file offset " + Hex(reference.Value) +
                 " lies where nothing keeps its place; it cannot be moved");
    }
    if (value == reference.Value) continue;
    RefuseChangeToSharedBytes(reference.Where, 4, std::string("the debug directory's field of the ") + reference.What);
    std::uint32_t where = 0;
    if (!MapFileOffset(layout, reference.Where, where)) {
      FatalError(Source.Name + ": the debug directory lies where nothing keeps its place");
    }
    writer.AddPatch(where, value);
  }
}

// --- Writing -----------------------------------------------------------------

std::uint32_t TExeImage::PackedSize() { return LayOut().Total; }

void TExeImage::Pack(TSadWriter& writer) {
  if (Signed()) FatalError("Security sections not yet implemented");
  const Layout layout = LayOut();
  Place(layout);
  CheckMovedSections();
  MoveSymbolTable(layout);
  MoveDebugData(layout, writer);

  // A checksum set by the linker stays valid; a zero one stays zero.
  const bool checksum = get<pe::OptionalHeader::CheckSum>(OptionalHeader) != 0;
  const std::uint32_t checksumOffset =
      NewHeaderOffset() + pe::NtHeaders::optionalHeaderAt + pe::OptionalHeader::CheckSum::offset;
  if (checksum) {
    put<pe::OptionalHeader::CheckSum>(OptionalHeader, 0);
    writer.EnableChecksum();
  }

  WriteHeaders(writer);
  WriteSectionTable(writer, layout);
  writer.Align(FileAlignment());
  for (auto& section : Sections) {
    section->WriteChild(writer);
    writer.Align(FileAlignment());
  }
  Tail.WriteChild(writer);
  if (checksum) {
    const std::uint32_t value = writer.Checksum();
    writer.Overwrite(checksumOffset, value);
    put<pe::OptionalHeader::CheckSum>(OptionalHeader, value);
  }
}

void TExeImage::WriteHeaders(TSadWriter& writer) {
  std::uint8_t signature[pe::Signature::size];
  put<pe::Signature::Value>(signature, pe::Signature::value);
  writer.Copy(TSad::Memory(DosHeader), pe::DosHeader::size);
  Stub.WriteChild(writer);
  writer.Copy(TSad::Memory(signature), pe::Signature::size);
  writer.Copy(TSad::Memory(FileHeader), pe::FileHeader::size);
  writer.Copy(TSad::Memory(OptionalHeader), Format.dataDirectoryAt);
  writer.Copy(TSad::Memory(&DataDirectories[0][0]), sizeof DataDirectories);
}

void TExeImage::WriteSectionTable(TSadWriter& writer, const Layout& layout) const {
  for (std::size_t k = 0; k < Sections.size(); ++k) {
    const TSection& section = *Sections[k];
    SectionEntry entry = {};
    std::memcpy(entry.data() + Section::Name::offset, section.Name, Section::Name::width);
    put<Section::VirtualSize>(entry, section.VirtualSize);
    put<Section::VirtualAddress>(entry, section.VirtualAddress);
    put<Section::SizeOfRawData>(entry, static_cast<std::uint32_t>(AlignUp(section.SizeOfRawData, FileAlignment())));
    // A section without raw data has no place in the file: the format asks
    // for 0 there, and tools that copy sections would otherwise take the
    // bytes at the position for its content.
    put<Section::PointerToRawData>(entry, section.SizeOfRawData != 0 ? layout.FileOffsets[k] : 0);
    std::uint32_t relocations = section.PointerToRelocations;
    std::uint32_t linenumbers = section.PointerToLinenumbers;
    if ((relocations != 0 && !MapFileOffset(layout, section.PointerToRelocations, relocations)) ||
        (linenumbers != 0 && !MapFileOffset(layout, section.PointerToLinenumbers, linenumbers))) {
      FatalError(Source.Name + ": the relocations or line numbers of section " + sectionName(section.Name) +
                 " lie where nothing keeps its place; they cannot be moved");
    }
    put<Section::PointerToRelocations>(entry, relocations);
    put<Section::PointerToLinenumbers>(entry, linenumbers);
    put<Section::NumberOfRelocations>(entry, section.NumberOfRelocations);
    put<Section::NumberOfLinenumbers>(entry, section.NumberOfLinenumbers);
    put<Section::Characteristics>(entry, section.Characteristics);
    writer.Copy(TSad::Memory(entry.data()), Section::size);
  }
}

void TExeImage::Rebase(TSad from, std::uint8_t* block) {
  TChunk::Rebase(from, block);
  Stub.Rebase(from, block);
  for (auto& section : Sections) section->Rebase(from, block);
  Tail.Rebase(from, block);
}

void TExeImage::Load() {
  TChunk::Load();
  Stub.Load();
  for (auto& section : Sections) section->Load();
  Tail.Load();
}
