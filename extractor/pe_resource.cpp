#include "extractor/pe_resource.h"

#include <cstring>

#include "common/pe_format.h"

namespace {

using pe::FileBytes;
using Entry = pe::ResourceDirectoryEntry;

struct Image {
  FileBytes block;
  std::uint32_t sectionTable = 0;
  std::uint16_t sectionCount = 0;
  std::uint32_t resourceRva = 0;
  std::uint32_t resourceSize = 0;
};

bool readHeaders(Image& image) {
  const FileBytes& b = image.block;
  std::uint16_t mz, magic, optionalSize;
  std::uint32_t peOffset, signature, directoryCount;
  if (!b.read<pe::DosHeader::Magic>(0, mz) || mz != pe::DosHeader::magic ||
      !b.read<pe::DosHeader::NewHeaderOffset>(0, peOffset)) {
    return false;
  }
  if (!b.read<pe::Signature::Value>(peOffset, signature) || signature != pe::Signature::value) return false;
  const std::uint32_t fileHeader = peOffset + pe::NtHeaders::fileHeaderAt;
  if (!b.read<pe::FileHeader::NumberOfSections>(fileHeader, image.sectionCount) ||
      !b.read<pe::FileHeader::SizeOfOptionalHeader>(fileHeader, optionalSize)) {
    return false;
  }
  const std::uint32_t optional = peOffset + pe::NtHeaders::optionalHeaderAt;
  if (!b.read<pe::OptionalHeader::Magic>(optional, magic)) return false;
  // PE32 and PE32+ differ here only in where the data directory starts.
  pe::OptionalHeaderFormat format;
  if (!pe::optionalHeaderFormat(magic, format)) return false;
  using Count = pe::Field<0, 4>;
  constexpr std::uint32_t resources = pe::DataDirectory::resources;
  if (!b.read<Count>(optional + format.numberOfRvaAndSizesAt, directoryCount) || directoryCount <= resources ||
      format.dataDirectoryAt + pe::DataDirectory::size * (resources + 1) > optionalSize) {
    return false;
  }
  const std::uint32_t entry = optional + format.dataDirectoryAt + pe::DataDirectory::size * resources;
  image.sectionTable = optional + optionalSize;
  return b.read<pe::DataDirectory::VirtualAddress>(entry, image.resourceRva) &&
         b.read<pe::DataDirectory::Size>(entry, image.resourceSize) &&
         b.holds(image.sectionTable, image.sectionCount * pe::SectionHeader::size);
}

// The file offset of `length` bytes at `rva`, when the section the loader
// maps there holds them all in its raw data. The loader maps VirtualSize
// bytes (SizeOfRawData when it is 0), the first of them from the file: raw
// data longer than that reaches into the next section's addresses, but what
// lies there is the next section's.
bool rvaToOffset(const Image& image, std::uint32_t rva, std::uint32_t length, std::uint32_t& offset) {
  using Section = pe::SectionHeader;
  for (std::uint32_t i = 0; i < image.sectionCount; ++i) {
    // readHeaders saw the whole table inside the file.
    std::uint8_t header[Section::size];
    std::memcpy(header, image.block.at(image.sectionTable + i * Section::size), sizeof header);
    const std::uint32_t address = pe::get<Section::VirtualAddress>(header);
    const std::uint32_t rawSize = pe::get<Section::SizeOfRawData>(header);
    const std::uint32_t rawPointer = pe::get<Section::PointerToRawData>(header);
    std::uint32_t mapped = pe::get<Section::VirtualSize>(header);
    if (mapped == 0) mapped = rawSize;
    if (rva < address || rva - address >= mapped) continue;
    const std::uint32_t inSection = rva - address;
    const std::uint32_t fromFile = mapped < rawSize ? mapped : rawSize;
    if (inSection > fromFile || length > fromFile - inSection) return false;
    offset = rawPointer + inSection;
    return image.block.holds(rawPointer, inSection + length);
  }
  return false;
}

// The entry of a resource directory (at `directory`, an offset into the
// resource section) whose numeric id is `id`; with `id` negative, the entry
// for language 0 or else the first one. Answers the entry's OffsetToData.
bool findEntry(const Image& image, std::uint32_t sectionOffset, std::uint32_t directory, std::int64_t id,
               std::uint32_t& target) {
  std::uint16_t named, numbered;
  const std::uint32_t at = sectionOffset + directory;
  if (directory > image.resourceSize || !image.block.read<pe::ResourceDirectory::NumberOfNamedEntries>(at, named) ||
      !image.block.read<pe::ResourceDirectory::NumberOfIdEntries>(at, numbered)) {
    return false;
  }
  bool found = false;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(named) + numbered; ++i) {
    const std::uint32_t entry = at + pe::ResourceDirectory::size + i * Entry::size;
    std::uint32_t name, data;
    if (!image.block.read<Entry::Name>(entry, name) || !image.block.read<Entry::OffsetToData>(entry, data)) {
      return false;
    }
    if (name & Entry::highBit) continue;  // named entries never match a number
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
  Image parsed{FileBytes(image, size)};
  return readHeaders(parsed);
}

bool findRcdata1(const std::uint8_t* image, std::uint32_t size, const std::uint8_t*& bytes, std::uint32_t& length) {
  Image parsed{FileBytes(image, size)};
  std::uint32_t section;
  if (!readHeaders(parsed) || parsed.resourceRva == 0 ||
      !rvaToOffset(parsed, parsed.resourceRva, pe::ResourceDirectory::size, section)) {
    return false;
  }
  // Type, id and language directories; each of the first two leads to a
  // subdirectory, the last to a data entry. The subdirectory offsets are
  // relative to the start of the resource section.
  std::uint32_t typeDirectory, idDirectory, dataEntry;
  if (!findEntry(parsed, section, 0, pe::rcdataType, typeDirectory) || !(typeDirectory & Entry::highBit) ||
      !findEntry(parsed, section, typeDirectory & ~Entry::highBit, 1, idDirectory) ||
      !(idDirectory & Entry::highBit) ||
      !findEntry(parsed, section, idDirectory & ~Entry::highBit, -1, dataEntry) || (dataEntry & Entry::highBit) ||
      dataEntry > parsed.resourceSize) {
    return false;
  }
  std::uint32_t dataRva, dataSize, offset;
  if (!parsed.block.read<pe::ResourceDataEntry::DataAddress>(section + dataEntry, dataRva) ||
      !parsed.block.read<pe::ResourceDataEntry::Size>(section + dataEntry, dataSize) ||
      !rvaToOffset(parsed, dataRva, dataSize, offset)) {
    return false;
  }
  bytes = parsed.block.at(offset);
  length = dataSize;
  return true;
}
