#include "rewriter/resource_section.h"

#include <algorithm>
#include <cstring>

#include "rewriter/bytes.h"
#include "rewriter/fatal_error.h"

namespace {

using namespace rewriter_bytes;

constexpr std::uint32_t HighBit = 0x80000000u;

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

// --- Reading -------------------------------------------------------------

void TResourceSection::ReadSection(TSadReader& reader, std::uint32_t offset, void* dest, std::uint32_t size,
                                   const char* what) {
  if (offset > Size || size > Size - offset) {
    FatalError(std::string("Damaged resource section: ") + what + " at offset " + hex(offset) +
               " lies outside the section");
  }
  reader.Read(dest, Source + offset, size);
}

TResourceSection::Directory TResourceSection::ReadDirectory(TSadReader& reader, std::uint32_t offset,
                                                            const char* level) {
  if (!VisitedDirectories.insert(offset).second) {
    FatalError(std::string("Damaged resource section: the ") + level + " directory at offset " + hex(offset) +
               " is reached twice");
  }
  std::uint8_t header[16];
  ReadSection(reader, offset, header, sizeof header, (std::string(level) + " directory").c_str());
  Directory directory;
  directory.TimeDateStamp = get32(header + 4);
  const std::uint32_t count = static_cast<std::uint32_t>(get16(header + 12)) + get16(header + 14);
  // At most 131,070 entries of 8 bytes: checked against the section before
  // anything is allocated.
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(count) * 8);
  ReadSection(reader, offset + 16, entries.data(), count * 8, (std::string(level) + " directory entries").c_str());
  directory.Entries.reserve(static_cast<std::size_t>(count) * 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    directory.Entries.push_back(get32(&entries[i * 8]));
    directory.Entries.push_back(get32(&entries[i * 8 + 4]));
  }
  return directory;
}

TResourceid TResourceSection::ReadIdentifier(TSadReader& reader, std::uint32_t name) {
  if ((name & HighBit) == 0) return TResourceid::Numeric(name);
  const std::uint32_t offset = name & ~HighBit;
  std::uint8_t length[2];
  ReadSection(reader, offset, length, 2, "name string");
  const std::uint32_t units = get16(length);
  std::vector<std::uint8_t> bytes(units * 2);
  ReadSection(reader, offset + 2, bytes.data(), units * 2, "name string");
  std::u16string text(units, u'\0');
  for (std::uint32_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(get16(&bytes[i * 2]));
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
    if (name > 0xFFFF) FatalError("Damaged resource section: language id " + hex(name) + " is out of range");
    std::uint8_t entry[16];
    ReadSection(reader, target, entry, sizeof entry, "data entry");
    const std::uint32_t dataOffset = get32(entry) - VirtualAddress;
    const std::uint32_t size = get32(entry + 4);
    if (dataOffset > Size || size > Size - dataOffset) {
      FatalError("Damaged resource section: the data of a resource (RVA " + hex(get32(entry)) + ", " +
                 std::to_string(size) + " bytes) lies outside the section");
    }
    TResource resource(Source + get32(entry) - VirtualAddress, size);
    resource.Type = type;
    resource.Id = id;
    resource.Language = static_cast<std::uint16_t>(name);
    resource.CodePage = get32(entry + 8);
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

void TResourceSection::BuildLayout(std::uint8_t* buffer, bool withData) {
  std::stable_sort(Resources.begin(), Resources.end(), comesBefore);

  const std::uint32_t stringStart = DirectoryAreaSize;
  const std::uint32_t entryStart = DirectoryAreaSize + StringAreaSize;
  const std::uint32_t dataStart = DirectoryAreaSize + StringAreaSize + DataEntryAreaSize;
  std::uint64_t d = 0, s = 0, e = 0, x = 0;

  auto writeHeader = [&](std::uint64_t at, std::uint16_t named, std::uint16_t ids) {
    if (buffer == nullptr) return;
    std::uint8_t* p = buffer + at;
    put32(p, 0);
    put32(p + 4, TimeDateStamp);
    put32(p + 8, 0);
    put16(p + 12, named);
    put16(p + 14, ids);
  };
  // Name field of an entry: a string goes to the string area.
  auto nameOf = [&](const TResourceid& id, std::uint16_t& named, std::uint16_t& ids) -> std::uint32_t {
    if (!id.HasText()) {
      ++ids;
      return id.Number;
    }
    ++named;
    const std::uint32_t at = static_cast<std::uint32_t>(stringStart + s);
    if (buffer != nullptr) {
      put16(buffer + at, static_cast<std::uint16_t>(id.Text.size()));
      for (std::size_t i = 0; i < id.Text.size(); ++i) put16(buffer + at + 2 + 2 * i, id.Text[i]);
    }
    s += 2 + 2 * id.Text.size();
    return HighBit | at;
  };
  auto putEntry = [&](std::uint64_t at, std::uint32_t name, std::uint32_t offsetToData) {
    if (buffer == nullptr) return;
    put32(buffer + at, name);
    put32(buffer + at + 4, offsetToData);
  };

  // Distinct values of runs in the sorted list.
  std::vector<std::size_t> typeStarts;
  for (std::size_t i = 0; i < Resources.size(); ++i) {
    if (i == 0 || Resources[i].Type != Resources[i - 1].Type) typeStarts.push_back(i);
  }
  typeStarts.push_back(Resources.size());

  const std::uint64_t root = d;
  d += 16 + 8 * static_cast<std::uint64_t>(typeStarts.size() - 1);
  std::uint16_t rootNamed = 0, rootIds = 0;
  for (std::size_t t = 0; t + 1 < typeStarts.size(); ++t) {
    const std::size_t first = typeStarts[t], last = typeStarts[t + 1];
    const std::uint32_t typeName = nameOf(Resources[first].Type, rootNamed, rootIds);
    putEntry(root + 16 + 8 * t, typeName, HighBit | static_cast<std::uint32_t>(d));

    std::vector<std::size_t> idStarts;
    for (std::size_t i = first; i < last; ++i) {
      if (i == first || Resources[i].Id != Resources[i - 1].Id) idStarts.push_back(i);
    }
    idStarts.push_back(last);
    const std::uint64_t idDirectory = d;
    d += 16 + 8 * static_cast<std::uint64_t>(idStarts.size() - 1);
    std::uint16_t idNamed = 0, idIds = 0;
    for (std::size_t n = 0; n + 1 < idStarts.size(); ++n) {
      const std::size_t idFirst = idStarts[n], idLast = idStarts[n + 1];
      const std::uint32_t idName = nameOf(Resources[idFirst].Id, idNamed, idIds);
      putEntry(idDirectory + 16 + 8 * n, idName, HighBit | static_cast<std::uint32_t>(d));

      const std::uint64_t languageDirectory = d;
      d += 16 + 8 * static_cast<std::uint64_t>(idLast - idFirst);
      std::uint16_t languageIds = 0;
      for (std::size_t k = idFirst; k < idLast; ++k) {
        TResource& resource = Resources[k];
        ++languageIds;
        const std::uint64_t entryAt = entryStart + e;
        putEntry(languageDirectory + 16 + 8 * (k - idFirst), resource.Language, static_cast<std::uint32_t>(entryAt));
        const std::uint32_t size = resource.CurrentSize();
        if (buffer != nullptr) {
          put32(buffer + entryAt, VirtualAddress + static_cast<std::uint32_t>(dataStart + x));
          put32(buffer + entryAt + 4, size);
          put32(buffer + entryAt + 8, resource.CodePage);
          put32(buffer + entryAt + 12, 0);
          if (withData) {
            TSadWriter writer(TSad::Memory(buffer + dataStart + x));
            resource.WriteChild(writer);
          }
        }
        e += 16;
        x += size;
        x += AlignPadding(static_cast<std::uint32_t>(x % 8), 8);
        if (x > MaximumOffset) FatalError("The resources would take 2 GiB or more");
      }
      writeHeader(languageDirectory, 0, languageIds);
    }
    writeHeader(idDirectory, idNamed, idIds);
  }
  writeHeader(root, rootNamed, rootIds);

  const std::uint64_t total = d + (s + 7) / 8 * 8 + e + x;
  if (total > MaximumOffset) FatalError("The resource section would take 2 GiB or more");
  DirectoryAreaSize = static_cast<std::uint32_t>(d + AlignPadding(static_cast<std::uint32_t>(d % 8), 8));
  StringAreaSize = static_cast<std::uint32_t>(s + AlignPadding(static_cast<std::uint32_t>(s % 8), 8));
  DataEntryAreaSize = static_cast<std::uint32_t>(e);
  DataAreaSize = static_cast<std::uint32_t>(x);
}

std::uint32_t TResourceSection::PackedSize() {
  BuildLayout();
  const std::uint32_t total = DirectoryAreaSize + StringAreaSize + DataEntryAreaSize + DataAreaSize;
  VirtualSize = total;
  SizeOfRawData = total;
  for (TDirectoryTable& directory : Directories) {
    if (directory.Index != 2) FatalError("unrecognised directory table pointing inside resource section");
    directory.Offset = 0;
    directory.Size = total;
  }
  return total;
}

void TResourceSection::Pack(TSadWriter& writer) {
  BuildLayout();
  // The directories, strings and data entries are built in one block; each
  // resource's bytes then go from their file straight to the output, so
  // memory does not grow with the resources. The bytes are those of the
  // section built whole.
  const std::uint32_t head = DirectoryAreaSize + StringAreaSize + DataEntryAreaSize;
  std::vector<std::uint8_t> block(head);
  BuildLayout(block.data(), false);
  writer.Copy(TSad::Memory(block.data()), head);
  for (TResource& resource : Resources) {
    const std::uint32_t size = resource.CurrentSize();
    resource.WriteChild(writer);
    writer.Zeros(AlignPadding(size, 8));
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
