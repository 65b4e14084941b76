#include "tests/support/pe_builder.h"

#include <map>

#include "common/little_endian.h"

namespace petest {

// Fields of a file held in a string, through the project's one set of
// little-endian helpers (the layout here stays the test's own).
std::uint32_t get32(const std::string& b, std::size_t at) {
  return little_endian::get32(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
}
std::uint16_t get16(const std::string& b, std::size_t at) {
  return little_endian::get16(reinterpret_cast<const std::uint8_t*>(b.data()) + at);
}
void put16(std::string& b, std::size_t at, std::uint32_t v) {
  little_endian::put16(reinterpret_cast<std::uint8_t*>(&b[at]), static_cast<std::uint16_t>(v));
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  little_endian::put32(reinterpret_cast<std::uint8_t*>(&b[at]), v);
}

namespace {
std::uint32_t alignUp(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }
std::uint32_t virtualSizeOf(const Section& s) {
  return s.virtualSize != 0 ? s.virtualSize : static_cast<std::uint32_t>(s.data.size());
}
}  // namespace

std::uint32_t optionalHeaderAt(const Image& image) { return image.lfanew + 24; }
std::uint32_t dataDirectoryAt(const Image& image, int index) {
  return optionalHeaderAt(image) + (image.plus ? 112 : 96) + 8 * index;
}
std::uint32_t sectionEntryAt(const Image& image, int index) {
  return optionalHeaderAt(image) + (image.plus ? 240 : 224) + 40 * index;
}

void plan(Image& image) {
  const std::uint32_t headers = sectionEntryAt(image, static_cast<int>(image.sections.size()));
  image.headerEnd = alignUp(headers, image.fileAlignment);
  std::uint32_t v = alignUp(headers, image.sectionAlignment);
  std::uint32_t f = image.headerEnd;
  image.rva.clear();
  image.fileOffset.clear();
  for (const Section& s : image.sections) {
    image.rva.push_back(v);
    image.fileOffset.push_back(f);
    v = alignUp(v + virtualSizeOf(s), image.sectionAlignment);
    f = alignUp(f + static_cast<std::uint32_t>(s.data.size()), image.fileAlignment);
  }
  image.tailOffset = f;
}

std::string build(Image& image) {
  plan(image);
  std::string file(image.headerEnd, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  put32(file, 0x3C, image.lfanew);
  for (std::uint32_t i = 64; i < image.lfanew; ++i) file[i] = static_cast<char>(0xA0 + i % 32);  // the stub
  file.replace(image.lfanew, 4, std::string("PE\0\0", 4));
  const std::uint32_t fileHeader = image.lfanew + 4;
  put16(file, fileHeader, image.plus ? 0x8664 : 0x14C);
  put16(file, fileHeader + 2, static_cast<std::uint32_t>(image.sections.size()));
  put32(file, fileHeader + 8, image.symbolTable);
  put16(file, fileHeader + 16, image.plus ? 240 : 224);
  put16(file, fileHeader + 18, image.plus ? 0x22 : 0x102);
  const std::uint32_t optional = optionalHeaderAt(image);
  put16(file, optional, image.plus ? 0x20B : 0x10B);
  put32(file, optional + 32, image.sectionAlignment);
  put32(file, optional + 36, image.fileAlignment);
  std::uint32_t end = image.rva.empty() ? image.sectionAlignment : image.rva.back();
  if (!image.sections.empty()) end = alignUp(end + virtualSizeOf(image.sections.back()), image.sectionAlignment);
  put32(file, optional + 56, end);
  put32(file, optional + 60, image.headerEnd);
  put16(file, optional + 68, 2);  // GUI subsystem
  put32(file, optional + (image.plus ? 108 : 92), image.rvaCount);
  for (int i = 0; i < 16; ++i) {
    put32(file, dataDirectoryAt(image, i), image.directories[i].first);
    put32(file, dataDirectoryAt(image, i) + 4, image.directories[i].second);
  }
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const Section& s = image.sections[i];
    const std::uint32_t at = sectionEntryAt(image, static_cast<int>(i));
    file.replace(at, std::min<std::size_t>(8, s.name.size()), s.name.substr(0, 8));
    put32(file, at + 8, virtualSizeOf(s));
    put32(file, at + 12, image.rva[i]);
    put32(file, at + 16, alignUp(static_cast<std::uint32_t>(s.data.size()), image.fileAlignment));
    put32(file, at + 20, s.data.empty() ? 0 : image.fileOffset[i]);
    put32(file, at + 36, s.characteristics);
  }
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    std::string data = image.sections[i].data;
    data.resize(alignUp(static_cast<std::uint32_t>(data.size()), image.fileAlignment), '\0');
    file += data;
  }
  file += image.tail;
  if (image.checksum != 0) put32(file, optional + 64, checksum(file, optional + 64));
  return file;
}

ResourceName number(std::uint32_t value) { return ResourceName{false, value, {}}; }
ResourceName text(const std::u16string& value) { return ResourceName{true, 0, value}; }

std::string resourceSection(const std::vector<Resource>& resources, std::uint32_t sectionRva) {
  // Group by type, then id, in order of first appearance.
  struct Id {
    ResourceName name;
    std::vector<std::size_t> members;
  };
  struct Type {
    ResourceName name;
    std::vector<Id> ids;
  };
  auto same = [](const ResourceName& a, const ResourceName& b) {
    return a.isString == b.isString && a.number == b.number && a.text == b.text;
  };
  std::vector<Type> types;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    Type* type = nullptr;
    for (Type& t : types)
      if (same(t.name, resources[i].type)) type = &t;
    if (type == nullptr) {
      types.push_back({resources[i].type, {}});
      type = &types.back();
    }
    Id* id = nullptr;
    for (Id& n : type->ids)
      if (same(n.name, resources[i].id)) id = &n;
    if (id == nullptr) {
      type->ids.push_back({resources[i].id, {}});
      id = &type->ids.back();
    }
    id->members.push_back(i);
  }
  // Sizes first: directories, then data entries, then strings, then data.
  std::uint32_t directoryBytes = 16 + 8 * static_cast<std::uint32_t>(types.size());
  for (const Type& t : types) {
    directoryBytes += 16 + 8 * static_cast<std::uint32_t>(t.ids.size());
    for (const Id& n : t.ids) directoryBytes += 16 + 8 * static_cast<std::uint32_t>(n.members.size());
  }
  const std::uint32_t entriesAt = directoryBytes;
  std::uint32_t stringsAt = entriesAt + 16 * static_cast<std::uint32_t>(resources.size());
  std::string section(stringsAt, '\0');
  auto nameField = [&section](const ResourceName& name) -> std::uint32_t {
    if (!name.isString) return name.number;
    const std::uint32_t at = static_cast<std::uint32_t>(section.size());
    section.append(2 + 2 * name.text.size(), '\0');
    put16(section, at, static_cast<std::uint32_t>(name.text.size()));
    for (std::size_t i = 0; i < name.text.size(); ++i) put16(section, at + 2 + 2 * i, name.text[i]);
    return 0x80000000u | at;
  };
  std::uint32_t d = 0;
  auto header = [&section](std::uint32_t at, std::size_t named, std::size_t ids) {
    put32(section, at + 4, 0x12345678);
    put16(section, at + 12, static_cast<std::uint32_t>(named));
    put16(section, at + 14, static_cast<std::uint32_t>(ids));
  };
  std::size_t named = 0;
  for (const Type& t : types) named += t.name.isString;
  header(0, named, types.size() - named);
  d = 16 + 8 * static_cast<std::uint32_t>(types.size());
  std::vector<std::uint32_t> entryOf(resources.size());
  std::uint32_t entry = entriesAt;
  for (std::size_t ti = 0; ti < types.size(); ++ti) {
    const Type& t = types[ti];
    put32(section, 16 + 8 * ti, nameField(t.name));
    put32(section, 20 + 8 * ti, 0x80000000u | d);
    const std::uint32_t idDirectory = d;
    std::size_t idNamed = 0;
    for (const Id& n : t.ids) idNamed += n.name.isString;
    header(idDirectory, idNamed, t.ids.size() - idNamed);
    d += 16 + 8 * static_cast<std::uint32_t>(t.ids.size());
    for (std::size_t ni = 0; ni < t.ids.size(); ++ni) {
      const Id& n = t.ids[ni];
      put32(section, idDirectory + 16 + 8 * ni, nameField(n.name));
      put32(section, idDirectory + 20 + 8 * ni, 0x80000000u | d);
      const std::uint32_t languageDirectory = d;
      header(languageDirectory, 0, n.members.size());
      d += 16 + 8 * static_cast<std::uint32_t>(n.members.size());
      for (std::size_t k = 0; k < n.members.size(); ++k) {
        put32(section, languageDirectory + 16 + 8 * k, resources[n.members[k]].language);
        put32(section, languageDirectory + 20 + 8 * k, entry);
        entryOf[n.members[k]] = entry;
        entry += 16;
      }
    }
  }
  section.resize((section.size() + 3) / 4 * 4, '\0');
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const std::uint32_t at = static_cast<std::uint32_t>(section.size());
    section += resources[i].bytes;
    put32(section, entryOf[i], sectionRva + at);
    put32(section, entryOf[i] + 4, static_cast<std::uint32_t>(resources[i].bytes.size()));
    put32(section, entryOf[i] + 8, resources[i].codePage);
  }
  return section;
}

Image typicalImage(const std::vector<Resource>& resources, bool plus) {
  Image image;
  image.plus = plus;
  image.sections.push_back({".text", std::string(0x300, '\x90'), 0, 0x60000020});
  image.sections.push_back({".rsrc", "", 0, 0x40000040});
  image.sections.push_back({".reloc", std::string("\x00\x10\x00\x00\x0c\x00\x00\x00\x10\x30\x00\x00", 12), 0,
                            0x42000040});
  plan(image);
  image.sections[1].data = resourceSection(resources, image.rva[1]);
  plan(image);
  image.directories[2] = {image.rva[1], static_cast<std::uint32_t>(image.sections[1].data.size())};
  image.directories[5] = {image.rva[2], 12};
  return image;
}

std::uint32_t checksum(const std::string& file, std::uint32_t at) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    if (i >= at && i < at + 4) continue;
    std::uint32_t word = static_cast<std::uint8_t>(file[i]);
    if (i + 1 < file.size()) word |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(file[i + 1])) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(file.size());
}

}  // namespace petest
