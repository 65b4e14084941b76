#include "rewriter/resource_section.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/pe_format.h"
#include "rewriter/fatal_error.h"

namespace {

using pe::get;
using DirectoryHeader = pe::ResourceDirectory;
using Entry = pe::ResourceDirectoryEntry;
using DataEntry = pe::ResourceDataEntry;
constexpr std::uint32_t HighBit = Entry::highBit;
// Each area of a built section, and each resource's bytes, start on a
// multiple of 8.
constexpr std::uint32_t AreaAlignment = 8;

// The order of a built section: by type, then id, then language.
bool comesBefore(const TResource& a, const TResource& b) {
  if (a.Type != b.Type) return a.Type < b.Type;
  if (a.Id != b.Id) return a.Id < b.Id;
  return a.Language < b.Language;
}

}  // namespace

// --- Identifiers ---------------------------------------------------------

TResourceid TResourceid::Numeric(std::uint32_t number) {
  TResourceid id;
  id.Unset = false;
  id.Number = number;
  return id;
}

TResourceid TResourceid::String(const std::u16string& text) {
  TResourceid id;
  id.Unset = false;
  id.Text = text;
  id.HasTextFlag = true;
  return id;
}

bool TResourceid::operator==(const TResourceid& other) const {
  if (Unset != other.Unset) return false;
  if (Unset) return true;
  if (HasText() != other.HasText()) return false;
  if (!HasText()) return Number == other.Number;
  return Text == other.Text;
}

bool TResourceid::operator<(const TResourceid& other) const {
  if (Unset) return true;
  if (HasText() && !other.HasText()) return true;
  if (!HasText() && other.HasText()) return false;
  if (!HasText()) return Number < other.Number;
  // char16_t compares as unsigned 16-bit code units.
  return Text < other.Text;
}

// --- Resources -----------------------------------------------------------

void TResource::Unpack() { FatalError("Resource unpacking not yet implemented"); }
void TResource::Pack(TSadWriter&) { FatalError("Can't pack a resource"); }
std::uint32_t TResource::PackedSize() { FatalError("Can't pack a resource"); }

std::string TResource::ReadBytes() const {
  std::string bytes(Size, '\0');
  TSadReader reader;
  if (Size != 0) reader.Read(&bytes[0], Source, Size);
  return bytes;
}

// --- Reading -------------------------------------------------------------

void TResourceSection::ReadSection(TSadReader& reader, std::uint32_t offset, void* dest, std::uint32_t size,
                                   const char* what) {
  if (offset > Size || size > Size - offset) {
    FatalError(std::string("Damaged resource section: ") + what + " at offset " + Hex(offset) +
               " lies outside the section");
  }
  reader.Read(dest, Source + offset, size);
}

TResourceSection::Directory TResourceSection::ReadDirectory(TSadReader& reader, std::uint32_t offset,
                                                            const char* level) {
  if (!VisitedDirectories.insert(offset).second) {
    FatalError(std::string("Damaged resource section: the ") + level + " directory at offset " + Hex(offset) +
               " is reached twice");
  }
  std::uint8_t header[DirectoryHeader::size];
  ReadSection(reader, offset, header, sizeof header, (std::string(level) + " directory").c_str());
  Directory directory;
  directory.TimeDateStamp = get<DirectoryHeader::TimeDateStamp>(header);
  const std::uint32_t count =
      static_cast<std::uint32_t>(get<DirectoryHeader::NumberOfNamedEntries>(header)) + get<DirectoryHeader::NumberOfIdEntries>(header);
  // At most 131,070 entries of 8 bytes: checked against the section before
  // anything is allocated.
  std::vector<std::array<std::uint8_t, Entry::size>> entries(count);
  ReadSection(reader, offset + DirectoryHeader::size, entries.data(), count * Entry::size,
              (std::string(level) + " directory entries").c_str());
  directory.Entries.reserve(static_cast<std::size_t>(count) * 2);
  for (const auto& entry : entries) {
    directory.Entries.push_back(get<Entry::Name>(entry));
    directory.Entries.push_back(get<Entry::OffsetToData>(entry));
  }
  return directory;
}

TResourceid TResourceSection::ReadIdentifier(TSadReader& reader, std::uint32_t name) {
  if ((name & HighBit) == 0) return TResourceid::Numeric(name);
  const std::uint32_t offset = name & ~HighBit;
  using String = pe::ResourceString;
  std::uint8_t length[String::Length::end];
  ReadSection(reader, offset, length, sizeof length, "name string");
  const std::uint32_t units = get<String::Length>(length);
  std::vector<std::uint8_t> bytes(units * String::unitSize);
  ReadSection(reader, offset + sizeof length, bytes.data(), units * String::unitSize, "name string");
  std::u16string text(units, u'\0');
  for (std::uint32_t i = 0; i < units; ++i) {
    text[i] = static_cast<char16_t>(little_endian::get16(&bytes[i * String::unitSize]));
  }
  return TResourceid::String(text);
}

void TResourceSection::Unpack() {
  TChunk::Unpack();
  TSadReader reader;
  VisitedDirectories.clear();
  const Directory root = ReadDirectory(reader, 0, "type");
  TimeDateStamp = root.TimeDateStamp;
  for (std::size_t i = 0; i < root.Entries.size(); i += 2) {
    const TResourceid type = ReadIdentifier(reader, root.Entries[i]);
    const std::uint32_t target = root.Entries[i + 1];
    if ((target & HighBit) == 0) FatalError("Found a resource item in the type directory");
    ReadIdDirectory(reader, type, target & ~HighBit);
  }
  // The loader finds one resource by its type, id and language: a tree that
  // lists one twice cannot be rebuilt into one that means the same.
  std::vector<const TResource*> sorted;
  for (const TResource& resource : Resources) sorted.push_back(&resource);
  auto less = [](const TResource* a, const TResource* b) { return comesBefore(*a, *b); };
  std::sort(sorted.begin(), sorted.end(), less);
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (!less(sorted[i - 1], sorted[i])) {
      FatalError("Damaged resource section: a resource of language " + std::to_string(sorted[i]->Language) +
                 " is listed twice under the same type and id");
    }
  }
}

void TResourceSection::ReadIdDirectory(TSadReader& reader, const TResourceid& type, std::uint32_t offset) {
  const Directory directory = ReadDirectory(reader, offset, "id");
  for (std::size_t i = 0; i < directory.Entries.size(); i += 2) {
    const TResourceid id = ReadIdentifier(reader, directory.Entries[i]);
    const std::uint32_t target = directory.Entries[i + 1];
    if ((target & HighBit) == 0) FatalError("Found a resource item in the id directory");
    ReadLanguageDirectory(reader, type, id, target & ~HighBit);
  }
}

void TResourceSection::ReadLanguageDirectory(TSadReader& reader, const TResourceid& type, const TResourceid& id,
                                             std::uint32_t offset) {
  const Directory directory = ReadDirectory(reader, offset, "language");
  for (std::size_t i = 0; i < directory.Entries.size(); i += 2) {
    const std::uint32_t name = directory.Entries[i];
    const std::uint32_t target = directory.Entries[i + 1];
    if ((name & HighBit) != 0) FatalError("language id is a string");
    if ((target & HighBit) != 0) FatalError("Found a resource directory instead of an item");
    if (name > 0xFFFF) FatalError("Damaged resource section: language id " + Hex(name) + " is out of range");
    std::uint8_t entry[DataEntry::size];
    ReadSection(reader, target, entry, sizeof entry, "data entry");
    const std::uint32_t address = get<DataEntry::DataAddress>(entry);
    const std::uint32_t dataOffset = address - VirtualAddress;
    const std::uint32_t size = get<DataEntry::Size>(entry);
    if (dataOffset > Size || size > Size - dataOffset) {
      FatalError("Damaged resource section: the data of a resource (RVA " + Hex(address) + ", " +
                 std::to_string(size) + " bytes) lies outside the section");
    }
    TResource resource(Source + dataOffset, size);
    resource.Type = type;
    resource.Id = id;
    resource.Language = static_cast<std::uint16_t>(name);
    resource.CodePage = get<DataEntry::CodePage>(entry);
    Resources.push_back(std::move(resource));
  }
}

// --- Orders --------------------------------------------------------------

void TResourceSection::RemoveResources(TResourceid type, TResourceid id, TResourceid language) {
  Resources.erase(std::remove_if(Resources.begin(), Resources.end(),
                                 [&](const TResource& resource) {
                                   return (type.Unset || type == resource.Type) && (id.Unset || id == resource.Id) &&
                                          (language.Unset ||
                                           static_cast<std::uint16_t>(language.Number) == resource.Language);
                                 }),
                  Resources.end());
}

const TResource* TResourceSection::FirstOfType(const TResourceid& type) const {
  const TResource* first = nullptr;
  for (const TResource& resource : Resources) {
    if (resource.Type == type && (first == nullptr || comesBefore(resource, *first))) first = &resource;
  }
  return first;
}

void TResourceSection::AddResource(TResourceid type, TResourceid id, TResourceid language, std::uint32_t codePage,
                                   const TSad& location, std::uint32_t size) {
  RemoveResources(type, id, language);
  TResource resource(location, size);
  resource.Type = type;
  resource.Id = id;
  resource.Language = static_cast<std::uint16_t>(language.Number);
  resource.CodePage = codePage;
  Resources.push_back(std::move(resource));
}

// --- Packing -------------------------------------------------------------

// Where every part of a built section goes. The section holds four areas one
// after the other: the directories (the type directory, then for each type
// its id directory followed by the language directories of its ids), the
// names, the data entries (one a resource, in order), the resources' bytes.
// Positions are counted from the start of their own area, so that the tree
// is laid out in one walk before the areas' sizes are known.
struct TResourceSection::Layout {
  struct DirectoryEntry {
    std::uint32_t Name;    // a number, or with NameIsString a place in the name area
    std::uint32_t Target;  // a place in the directory area, or with ToDataEntry in the data entry area
    bool NameIsString;
    bool ToDataEntry;
  };
  struct Directory {
    std::uint32_t At;
    std::uint16_t Named = 0;
    std::uint16_t Numbered = 0;
    std::vector<DirectoryEntry> Entries;
  };
  struct Name {
    std::uint32_t At;
    const std::u16string* Text;
  };

  // Adds a directory of `entries` entries at the end of the directory area.
  Directory& AddDirectory(std::size_t entries) {
    Directories.push_back({static_cast<std::uint32_t>(DirectoryAreaEnd), 0, 0, {}});
    DirectoryAreaEnd += DirectoryHeader::size + static_cast<std::uint64_t>(Entry::size) * entries;
    return Directories.back();
  }
  // The Name field of an entry for `id`: a string goes to the name area.
  void AddEntry(Directory& directory, const TResourceid& id, std::uint32_t target, bool toDataEntry) {
    if (!id.HasText()) {
      ++directory.Numbered;
      directory.Entries.push_back({id.Number, target, false, toDataEntry});
      return;
    }
    ++directory.Named;
    const std::uint32_t at = static_cast<std::uint32_t>(NameAreaEnd);
    Names.push_back({at, &id.Text});
    NameAreaEnd += pe::ResourceString::Length::end + pe::ResourceString::unitSize * static_cast<std::uint64_t>(id.Text.size());
    directory.Entries.push_back({at, target, true, toDataEntry});
  }

  std::vector<Directory> Directories;
  std::vector<Name> Names;
  struct Data {
    std::uint32_t At;  // in the data area
    std::uint32_t Size;
  };
  std::vector<Data> Resources;  // each resource's bytes, in the sorted order
  std::uint64_t DirectoryAreaEnd = 0;
  std::uint64_t NameAreaEnd = 0;
  std::uint64_t DataAreaEnd = 0;

  // The areas' sizes and starts, once the walk is done.
  std::uint32_t DirectoryAreaSize = 0;
  std::uint32_t NameAreaSize = 0;
  std::uint32_t DataEntryAreaSize = 0;
  std::uint32_t DataAreaSize = 0;
  std::uint32_t NameStart() const { return DirectoryAreaSize; }
  std::uint32_t DataEntryStart() const { return NameStart() + NameAreaSize; }
  std::uint32_t DataStart() const { return DataEntryStart() + DataEntryAreaSize; }
  std::uint32_t HeadSize() const { return DataStart(); }
  std::uint32_t Total() const { return DataStart() + DataAreaSize; }
};

TResourceSection::Layout TResourceSection::LayOut() {
  std::stable_sort(Resources.begin(), Resources.end(), comesBefore);
  Layout layout;
  // Runs of one type in the sorted list, and in them runs of one id.
  auto runEnd = [this](std::size_t first, std::size_t last, auto sameRun) {
    std::size_t end = first + 1;
    while (end < last && sameRun(Resources[end], Resources[first])) ++end;
    return end;
  };
  auto sameType = [](const TResource& a, const TResource& b) { return a.Type == b.Type; };
  auto sameId = [](const TResource& a, const TResource& b) { return a.Id == b.Id; };
  auto countRuns = [&](std::size_t first, std::size_t last, auto sameRun) {
    std::size_t runs = 0;
    for (std::size_t at = first; at < last; at = runEnd(at, last, sameRun)) ++runs;
    return runs;
  };

  const std::size_t all = Resources.size();
  const std::size_t root = layout.Directories.size();
  layout.AddDirectory(countRuns(0, all, sameType));
  for (std::size_t type = 0; type < all; type = runEnd(type, all, sameType)) {
    const std::size_t typeEnd = runEnd(type, all, sameType);
    const std::size_t ids = layout.Directories.size();
    const std::uint32_t idsAt = static_cast<std::uint32_t>(layout.DirectoryAreaEnd);
    layout.AddEntry(layout.Directories[root], Resources[type].Type, idsAt, false);
    layout.AddDirectory(countRuns(type, typeEnd, sameId));
    for (std::size_t id = type; id < typeEnd; id = runEnd(id, typeEnd, sameId)) {
      const std::size_t idEnd = runEnd(id, typeEnd, sameId);
      const std::uint32_t languagesAt = static_cast<std::uint32_t>(layout.DirectoryAreaEnd);
      layout.AddEntry(layout.Directories[ids], Resources[id].Id, languagesAt, false);
      Layout::Directory& languages = layout.AddDirectory(idEnd - id);
      for (std::size_t k = id; k < idEnd; ++k) {
        layout.AddEntry(languages, TResourceid::Numeric(Resources[k].Language),
                        static_cast<std::uint32_t>(DataEntry::size * k), true);
        const std::uint32_t size = Resources[k].CurrentSize();
        layout.Resources.push_back({static_cast<std::uint32_t>(layout.DataAreaEnd), size});
        layout.DataAreaEnd = AlignUp(layout.DataAreaEnd + size, AreaAlignment);
        if (layout.DataAreaEnd > MaximumOffset) FatalError("The resources would take 2 GiB or more");
      }
    }
  }

  const std::uint64_t total = layout.DirectoryAreaEnd + AlignUp(layout.NameAreaEnd, AreaAlignment) +
                              DataEntry::size * static_cast<std::uint64_t>(all) + layout.DataAreaEnd;
  if (total > MaximumOffset) FatalError("The resource section would take 2 GiB or more");
  layout.DirectoryAreaSize = static_cast<std::uint32_t>(AlignUp(layout.DirectoryAreaEnd, AreaAlignment));
  layout.NameAreaSize = static_cast<std::uint32_t>(AlignUp(layout.NameAreaEnd, AreaAlignment));
  layout.DataEntryAreaSize = static_cast<std::uint32_t>(DataEntry::size * all);
  layout.DataAreaSize = static_cast<std::uint32_t>(layout.DataAreaEnd);
  DirectoryAreaSize = layout.DirectoryAreaSize;
  StringAreaSize = layout.NameAreaSize;
  DataEntryAreaSize = layout.DataEntryAreaSize;
  DataAreaSize = layout.DataAreaSize;
  return layout;
}

// The directories, names and data entries, into a zeroed block of
// layout.HeadSize() bytes.
void TResourceSection::WriteHead(const Layout& layout, std::uint8_t* block) const {
  for (const Layout::Directory& directory : layout.Directories) {
    std::uint8_t* header = block + directory.At;
    pe::putAt<DirectoryHeader::TimeDateStamp>(header, TimeDateStamp);
    pe::putAt<DirectoryHeader::NumberOfNamedEntries>(header, directory.Named);
    pe::putAt<DirectoryHeader::NumberOfIdEntries>(header, directory.Numbered);
    std::uint8_t* entry = header + DirectoryHeader::size;
    for (const Layout::DirectoryEntry& each : directory.Entries) {
      pe::putAt<Entry::Name>(entry, each.NameIsString ? HighBit | (layout.NameStart() + each.Name) : each.Name);
      pe::putAt<Entry::OffsetToData>(entry, each.ToDataEntry ? layout.DataEntryStart() + each.Target : HighBit | each.Target);
      entry += Entry::size;
    }
  }
  for (const Layout::Name& name : layout.Names) {
    std::uint8_t* at = block + layout.NameStart() + name.At;
    pe::putAt<pe::ResourceString::Length>(at, static_cast<std::uint16_t>(name.Text->size()));
    at += pe::ResourceString::Length::end;
    for (char16_t unit : *name.Text) {
      little_endian::put16(at, unit);
      at += pe::ResourceString::unitSize;
    }
  }
  for (std::size_t k = 0; k < Resources.size(); ++k) {
    std::uint8_t* entry = block + layout.DataEntryStart() + DataEntry::size * k;
    pe::putAt<DataEntry::DataAddress>(entry, VirtualAddress + layout.DataStart() + layout.Resources[k].At);
    pe::putAt<DataEntry::Size>(entry, layout.Resources[k].Size);
    pe::putAt<DataEntry::CodePage>(entry, Resources[k].CodePage);
  }
}

std::uint32_t TResourceSection::PackedSize() {
  const std::uint32_t total = LayOut().Total();
  VirtualSize = total;
  SizeOfRawData = total;
  for (TDirectoryTable& directory : Directories) {
    if (directory.Index != pe::DataDirectory::resources) {
      FatalError("unrecognised directory table pointing inside resource section");
    }
    directory.Offset = 0;
    directory.Size = total;
  }
  return total;
}

void TResourceSection::Pack(TSadWriter& writer) {
  const Layout layout = LayOut();
  // The directories, names and data entries are built in one block; each
  // resource's bytes then go from their file straight to the output, so
  // memory does not grow with the resources.
  std::vector<std::uint8_t> head(layout.HeadSize());
  WriteHead(layout, head.data());
  writer.Copy(TSad::Memory(head.data()), layout.HeadSize());
  for (TResource& resource : Resources) {
    const std::uint32_t size = resource.CurrentSize();
    resource.WriteChild(writer);
    writer.Zeros(AlignPadding(size, AreaAlignment));
  }
}

void TResourceSection::Rebase(TSad from, std::uint8_t* block) {
  TChunk::Rebase(from, block);
  for (TResource& resource : Resources) resource.Rebase(from, block);
}

void TResourceSection::Load() {
  TChunk::Load();
  for (TResource& resource : Resources) resource.Load();
}
