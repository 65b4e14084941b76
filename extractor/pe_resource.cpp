#include "extractor/pe_resource.h"

namespace {

constexpr std::uint32_t rcdataType = 10;
constexpr std::uint32_t resourceDirectoryIndex = 2;
constexpr std::uint32_t sectionHeaderSize = 40;
constexpr std::uint32_t directoryHeaderSize = 16;
constexpr std::uint32_t directoryEntrySize = 8;
constexpr std::uint32_t subdirectoryFlag = 0x80000000u;

// Reads little-endian fields at offsets checked against the block: every
// read says whether the field lay inside.
class Block {
 public:
  Block(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {}

  bool has(std::uint32_t offset, std::uint32_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  bool u16(std::uint32_t offset, std::uint32_t& value) const {
    if (!has(offset, 2)) return false;
    value = data_[offset] | static_cast<std::uint32_t>(data_[offset + 1]) << 8;
    return true;
  }
  bool u32(std::uint32_t offset, std::uint32_t& value) const {
    std::uint32_t low, high;
    if (!u16(offset, low) || !u16(offset + 2, high)) return false;
    value = low | high << 16;
    return true;
  }
  const std::uint8_t* at(std::uint32_t offset) const { return data_ + offset; }

 private:
  const std::uint8_t* data_;
  std::uint32_t size_;
};

struct Image {
  Block block;
  std::uint32_t sectionTable = 0;
  std::uint32_t sectionCount = 0;
  std::uint32_t resourceRva = 0;
  std::uint32_t resourceSize = 0;
};

bool readHeaders(Image& image) {
  const Block& b = image.block;
  std::uint32_t mz, peOffset, pe, magic, optionalSize, directoryCount;
  if (!b.u16(0, mz) || mz != 0x5A4D || !b.u32(0x3C, peOffset)) return false;
  if (!b.u32(peOffset, pe) || pe != 0x00004550) return false;
  const std::uint32_t fileHeader = peOffset + 4;
  if (!b.u16(fileHeader + 2, image.sectionCount) || !b.u16(fileHeader + 16, optionalSize)) {
    return false;
  }
  const std::uint32_t optional = fileHeader + 20;
  if (!b.u16(optional, magic)) return false;
  // PE32 and PE32+ differ here only in where the data directory starts.
  std::uint32_t directories;
  if (magic == 0x10B) {
    directories = 96;
  } else if (magic == 0x20B) {
    directories = 112;
  } else {
    return false;
  }
  if (!b.u32(optional + directories - 4, directoryCount) ||
      directoryCount <= resourceDirectoryIndex ||
      directories + 8 * (resourceDirectoryIndex + 1) > optionalSize) {
    return false;
  }
  const std::uint32_t entry = optional + directories + 8 * resourceDirectoryIndex;
  image.sectionTable = optional + optionalSize;
  return b.u32(entry, image.resourceRva) && b.u32(entry + 4, image.resourceSize) &&
         b.has(image.sectionTable, image.sectionCount * sectionHeaderSize);
}

// The file offset of `length` bytes at `rva`, when a section holds them all
// in its raw data.
bool rvaToOffset(const Image& image, std::uint32_t rva, std::uint32_t length,
                 std::uint32_t& offset) {
  for (std::uint32_t i = 0; i < image.sectionCount; ++i) {
    const std::uint32_t header = image.sectionTable + i * sectionHeaderSize;
    std::uint32_t address, rawSize, rawPointer;
    if (!image.block.u32(header + 12, address) || !image.block.u32(header + 16, rawSize) ||
        !image.block.u32(header + 20, rawPointer)) {
      return false;
    }
    if (rva < address || rva - address >= rawSize) continue;
    const std::uint32_t inSection = rva - address;
    if (length > rawSize - inSection) return false;
    offset = rawPointer + inSection;
    return image.block.has(offset, length);
  }
  return false;
}

// The entry of a resource directory (at `directory`, an offset into the
// resource section) whose numeric id is `id`; with `id` negative, the entry
// for language 0 or else the first one. Answers the entry's OffsetToData.
bool findEntry(const Image& image, std::uint32_t sectionOffset, std::uint32_t directory,
               std::int64_t id, std::uint32_t& target) {
  std::uint32_t named, numbered;
  const std::uint32_t at = sectionOffset + directory;
  if (directory > image.resourceSize || !image.block.u16(at + 12, named) ||
      !image.block.u16(at + 14, numbered)) {
    return false;
  }
  bool found = false;
  for (std::uint32_t i = 0; i < named + numbered; ++i) {
    const std::uint32_t entry = at + directoryHeaderSize + i * directoryEntrySize;
    std::uint32_t name, data;
    if (!image.block.u32(entry, name) || !image.block.u32(entry + 4, data)) return false;
    if (name & subdirectoryFlag) continue;  // named entries never match a number
    if (id >= 0 ? name == id : (name == 0 || !found)) {
      target = data;
      found = true;
      if (id >= 0 || name == 0) return true;
    }
  }
  return found;
}

}  // namespace

bool looksLikeProgram(const std::uint8_t* image, std::uint32_t size) {
  Image parsed{Block(image, size)};
  return readHeaders(parsed);
}

bool findRcdata1(const std::uint8_t* image, std::uint32_t size, const std::uint8_t*& bytes,
                 std::uint32_t& length) {
  Image parsed{Block(image, size)};
  std::uint32_t section;
  if (!readHeaders(parsed) || parsed.resourceRva == 0 ||
      !rvaToOffset(parsed, parsed.resourceRva, directoryHeaderSize, section)) {
    return false;
  }
  // Type, id and language directories; each of the first two leads to a
  // subdirectory, the last to a data entry. The subdirectory offsets are
  // relative to the start of the resource section.
  std::uint32_t typeDirectory, idDirectory, dataEntry;
  if (!findEntry(parsed, section, 0, rcdataType, typeDirectory) ||
      !(typeDirectory & subdirectoryFlag) ||
      !findEntry(parsed, section, typeDirectory & ~subdirectoryFlag, 1, idDirectory) ||
      !(idDirectory & subdirectoryFlag) ||
      !findEntry(parsed, section, idDirectory & ~subdirectoryFlag, -1, dataEntry) ||
      (dataEntry & subdirectoryFlag) || dataEntry > parsed.resourceSize) {
    return false;
  }
  std::uint32_t dataRva, dataSize, offset;
  if (!parsed.block.u32(section + dataEntry, dataRva) ||
      !parsed.block.u32(section + dataEntry + 4, dataSize) ||
      !rvaToOffset(parsed, dataRva, dataSize, offset)) {
    return false;
  }
  bytes = parsed.block.at(offset);
  length = dataSize;
  return true;
}
