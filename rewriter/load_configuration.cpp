/*
 * Gives a linked program a load configuration by filling a place reserved in its read-only data,
 * so no section has to grow or move. AddLoadConfiguration checks the headers, finds the reserved
 * place by its tag, and only when everything fits writes the structure, the data directory entry
 * and, if one was set, the checksum. All checks come before the first write, so a refused file is
 * left unchanged and `why` says what was wrong. Filling the place overwrites the tag, which is how
 * a second run recognises its own result.
 */
#include "rewriter/load_configuration.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace load_configuration {
namespace {

using Section = pe::SectionHeader;

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// The standard PE checksum: the 16-bit little-endian words of the file
// (its CheckSum field counted as zero) added with the carries folded back,
// plus the file's length.
std::uint32_t imageChecksum(const std::vector<std::uint8_t>& file, std::uint32_t checksumAt) {
  const std::size_t size = file.size();
  // Gives 0 for the four bytes of the checksum field and for anything past the end, so a file of
  // odd length is summed as if it had one more zero byte.
  auto byte = [&](std::size_t i) -> std::uint32_t {
    return i < size && (i < checksumAt || i - checksumAt >= 4) ? file[i] : 0;
  };
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; i += 2) {
    sum += byte(i) | byte(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  // The fold in the loop can itself leave a carry: 0x1FFFF becomes 0xFFFF + 1 = 0x10000. This last
  // fold turns that into 1, so the sum fits 16 bits before the length is added.
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(size);
}

// File offsets and counts that readHeaders has checked. The functions below read the section table
// through them without testing each read again.
struct Headers {
  std::uint32_t optionalAt = 0;
  pe::OptionalHeaderFormat format = pe::pe32;
  std::uint32_t sectionTableAt = 0;
  std::uint16_t sectionCount = 0;
};

// Returns false with the reason in `why`. `headers` may then be partly filled and must not be
// used.
bool readHeaders(const pe::FileBytes& bytes, Headers& headers, std::string& why) {
  std::uint16_t mz = 0, optionalSize = 0, magic = 0;
  std::uint32_t lfanew = 0, signature = 0, directoryCount = 0;
  if (!bytes.read<pe::DosHeader::Magic>(0, mz) || mz != pe::DosHeader::magic ||
      !bytes.read<pe::DosHeader::NewHeaderOffset>(0, lfanew) || !bytes.read<pe::Signature::Value>(lfanew, signature) ||
      signature != pe::Signature::value) {
    why = "not a Windows program (no MZ header and PE signature)";
    return false;
  }
  // The signature was read at `lfanew`, so that offset lies inside the file, and
  // AddLoadConfiguration limits the file to 2 GiB less one byte. These sums therefore cannot wrap.
  const std::uint32_t fileHeader = lfanew + pe::NtHeaders::fileHeaderAt;
  headers.optionalAt = lfanew + pe::NtHeaders::optionalHeaderAt;
  if (!bytes.read<pe::FileHeader::NumberOfSections>(fileHeader, headers.sectionCount) ||
      !bytes.read<pe::FileHeader::SizeOfOptionalHeader>(fileHeader, optionalSize) ||
      !bytes.read<pe::OptionalHeader::Magic>(headers.optionalAt, magic) ||
      !bytes.holds(headers.optionalAt, optionalSize)) {
    why = "the PE headers run past the end of the file";
    return false;
  }
  if (!pe::optionalHeaderFormat(magic, headers.format)) {
    why = "unsupported optional header magic " + hex(magic);
    return false;
  }
  using Count = pe::Field<0, 4>;
  // The entry's index is 10, so the directory must have at least 11 entries.
  constexpr std::uint32_t entries = pe::DataDirectory::loadConfiguration + 1;
  // Both the declared count and the header's real size must cover the entry. A large count in a
  // short optional header would otherwise place the entry inside the section table.
  if (!bytes.read<Count>(headers.optionalAt + headers.format.numberOfRvaAndSizesAt, directoryCount) ||
      directoryCount < entries || optionalSize < headers.format.dataDirectoryAt + entries * pe::DataDirectory::size) {
    why = "the optional header has no data directory entry for a load configuration";
    return false;
  }
  // The section table follows the optional header at the size the file states, not at the size its
  // format usually has.
  headers.sectionTableAt = headers.optionalAt + optionalSize;
  if (!bytes.holds(headers.sectionTableAt, static_cast<std::uint32_t>(headers.sectionCount) * Section::size)) {
    why = "the section table runs past the end of the file";
    return false;
  }
  return true;
}

// One place where the tag was found. `length` is only what the file claims and `room` is what is
// really there, so slotProblem checks both.
struct Slot {
  std::uint32_t fileOffset;
  std::uint32_t address;
  std::uint32_t length;  // as the slot says
  std::uint32_t room;    // from the slot to the end of its section's data
};

// Read-only initialised data, kept after loading: where a linker puts a
// load configuration. Anything else holding the tag is not our slot.
bool readOnlyData(std::uint32_t characteristics) {
  const std::uint32_t required = Section::initializedData | Section::memoryRead;
  // Writable data is refused as well as code, and so are sections that are discarded after
  // loading.
  const std::uint32_t refused =
      Section::code | Section::memoryExecute | Section::memoryWrite | Section::memoryDiscardable;
  return (characteristics & required) == required && (characteristics & refused) == 0;
}

std::vector<Slot> findSlots(const pe::FileBytes& bytes, const Headers& headers) {
  std::vector<Slot> slots;
  for (std::uint32_t i = 0; i < headers.sectionCount; ++i) {
    const std::uint32_t entry = headers.sectionTableAt + i * Section::size;
    std::uint32_t virtualSize = 0, address = 0, rawSize = 0, rawPointer = 0, characteristics = 0;
    bytes.read<Section::VirtualSize>(entry, virtualSize);
    bytes.read<Section::VirtualAddress>(entry, address);
    bytes.read<Section::SizeOfRawData>(entry, rawSize);
    bytes.read<Section::PointerToRawData>(entry, rawPointer);
    bytes.read<Section::Characteristics>(entry, characteristics);
    // A section whose raw data runs past the end of the file is skipped, which keeps the pointers
    // below inside the buffer.
    if (!readOnlyData(characteristics) || !bytes.holds(rawPointer, rawSize)) continue;
    // What the loader maps of the raw data: a VirtualSize of 0 means all of it.
    const std::uint32_t mapped = virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize;
    const std::uint8_t* begin = bytes.at(rawPointer);
    const std::uint8_t* end = begin + mapped;
    // Each further search starts one byte after the last match, so all occurrences are collected.
    // Several are an error, and the caller has to see them to report it.
    for (const std::uint8_t* found = std::search(begin, end, std::begin(slotTag), std::end(slotTag)); found != end;
         found = std::search(found + 1, end, std::begin(slotTag), std::end(slotTag))) {
      const std::uint32_t inside = static_cast<std::uint32_t>(found - begin);
      std::uint32_t length = 0;
      // A tag too close to the end to have its length field keeps length 0, which slotProblem then
      // refuses.
      if (mapped - inside >= slotHeaderSize) length = little_endian::get32(found + sizeof slotTag);
      // The same distance is added to the file position and to the address: raw data at 0x600
      // loaded at 0x2000 puts a tag 0x40 bytes in at 0x640 and 0x2040.
      slots.push_back({rawPointer + inside, address + inside, length, mapped - inside});
    }
  }
  return slots;
}

// The file offset of the `length` bytes at `address`, when a section's raw
// data holds them.
bool fileOffsetOf(const pe::FileBytes& bytes, const Headers& headers, std::uint32_t address, std::uint32_t length,
                  std::uint32_t& offset) {
  for (std::uint32_t i = 0; i < headers.sectionCount; ++i) {
    const std::uint32_t entry = headers.sectionTableAt + i * Section::size;
    std::uint32_t sectionAddress = 0, rawSize = 0, rawPointer = 0;
    bytes.read<Section::VirtualAddress>(entry, sectionAddress);
    bytes.read<Section::SizeOfRawData>(entry, rawSize);
    bytes.read<Section::PointerToRawData>(entry, rawPointer);
    // Comparing the difference with the raw size avoids adding the two, which could wrap around in
    // a damaged header.
    if (address < sectionAddress || address - sectionAddress >= rawSize) continue;
    const std::uint32_t inside = address - sectionAddress;
    // The section that holds the first byte decides: if the range runs past its data, the search
    // fails without trying later sections.
    if (length > rawSize - inside || !bytes.holds(rawPointer + inside, length)) return false;
    offset = rawPointer + inside;
    return true;
  }
  return false;
}

template <std::uint32_t Word>
std::vector<std::uint8_t> structure() {
  using Configuration = pe::LoadConfigurationOf<Word>;
  // `slotSize` is the number of bytes written and `declaredSize` the value put in the Size field;
  // the two are separate constants. Fields not set below stay zero.
  std::vector<std::uint8_t> bytes(slotSize<Word>, 0);
  pe::putAt<typename Configuration::Size>(bytes.data(), declaredSize<Word>);
  pe::putAt<typename Configuration::DependentLoadFlags>(bytes.data(), pe::loadLibrarySearchSystem32);
  return bytes;
}

// Why the places reserved in the program cannot take the structure: there
// must be one, of the structure's size, aligned. Empty when it can.
std::string slotProblem(const std::vector<Slot>& slots, std::uint32_t size, std::uint32_t alignment) {
  // With two or more places there is no telling which one is meant, so none is picked.
  if (slots.size() != 1) {
    return slots.empty() ? "no place reserved for the load configuration in the program's read-only data "
                           "(it must be linked with load_configuration_slot.cpp)"
                         : std::to_string(slots.size()) + " places reserved for the load configuration, " +
                               "where one is expected";
  }
  const Slot& slot = slots.front();
  if (slot.length != size || slot.room < size) {
    // The smaller number is reported because either can be the limit: a stated length of 320 with
    // only 100 bytes left in the section counts as 100.
    return "the place reserved for the load configuration at " + hex(slot.address) + " holds " +
           std::to_string(std::min(slot.length, slot.room)) + " bytes, where " + std::to_string(size) +
           " are needed";
  }
  if (slot.address % alignment != 0) {
    return "the place reserved for the load configuration at " + hex(slot.address) + " is not aligned on " +
           std::to_string(alignment) + " bytes";
  }
  return {};
}

}  // namespace

bool AddLoadConfiguration(std::vector<std::uint8_t>& file, std::string& why) {
  if (file.size() > 0x7FFFFFFFu) {
    why = "the file is too large for a Windows program";
    return false;
  }
  // Looks into `file` without copying it, so the vector must not be resized while `bytes` is in
  // use. The writes below keep its size.
  const pe::FileBytes bytes(file.data(), static_cast<std::uint32_t>(file.size()));
  Headers headers;
  if (!readHeaders(bytes, headers, why)) return false;
  // The format found in the file selects the 8-byte or the 4-byte layout, and with it the size and
  // alignment asked of the reserved place.
  const bool plus = headers.format.magic == pe::pe32Plus.magic;
  const std::vector<std::uint8_t> wanted = plus ? structure<8>() : structure<4>();
  const std::uint32_t declared = plus ? declaredSize<8> : declaredSize<4>;
  const std::uint32_t alignment = plus ? 8 : 4;

  const std::uint32_t directory = headers.optionalAt + headers.format.dataDirectoryAt +
                                  pe::DataDirectory::loadConfiguration * pe::DataDirectory::size;
  std::uint32_t currentAddress = 0, currentSize = 0;
  bytes.read<pe::DataDirectory::VirtualAddress>(directory, currentAddress);
  bytes.read<pe::DataDirectory::Size>(directory, currentSize);
  const std::vector<Slot> slots = findSlots(bytes, headers);

  // One non-zero half is enough to count as an existing entry, which is never overwritten.
  if (currentAddress != 0 || currentSize != 0) {
    // Run a second time on its own output, the step has nothing to do.
    std::uint32_t at = 0;
    // To pass as the step's own output, no tag may remain, the size must match and the bytes at
    // the address must equal what would be written now. Anything else is reported as a foreign
    // configuration.
    if (slots.empty() && currentSize == declared &&
        fileOffsetOf(bytes, headers, currentAddress, static_cast<std::uint32_t>(wanted.size()), at) &&
        std::equal(wanted.begin(), wanted.end(), file.begin() + at)) {
      return true;
    }
    why = "the program already has a load configuration (data directory 10: address " + hex(currentAddress) +
          ", size " + hex(currentSize) + ")";
    return false;
  }
  const std::string problem = slotProblem(slots, static_cast<std::uint32_t>(wanted.size()), alignment);
  if (!problem.empty()) {
    why = problem;
    return false;
  }
  const Slot& slot = slots.front();
  // The copy fits because slotProblem has made sure that the room is at least as large as
  // `wanted`. It starts on the tag and replaces it.
  std::copy(wanted.begin(), wanted.end(), file.begin() + slot.fileOffset);
  // The directory takes the address in memory, while the copy above used the offset in the file.
  little_endian::put32(file.data() + directory + pe::DataDirectory::VirtualAddress::offset, slot.address);
  little_endian::put32(file.data() + directory + pe::DataDirectory::Size::offset, declared);
  // A checksum the linker set stays valid; a zero one (not checked) stays zero.
  const std::uint32_t checksumAt = headers.optionalAt + pe::OptionalHeader::CheckSum::offset;
  // Must come after the other writes, as the sum covers the structure and the directory entry.
  if (little_endian::get32(file.data() + checksumAt) != 0) {
    little_endian::put32(file.data() + checksumAt, imageChecksum(file, checksumAt));
  }
  return true;
}

}  // namespace load_configuration
