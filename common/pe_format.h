// The parts of the PE/COFF format that the rewriter and the engine read and
// write, described once: each structure as its fields in order, each field
// placed right after the one before it, and the places and sizes the format
// documents checked against that chain at compile time. A field is read or
// written through little_endian (never by casting a pointer to a struct), and
// every read from a file's bytes goes through one of two checked accessors:
//
// - get/put on a fixed-size buffer that holds one structure (a header copied
//   from the file once its size was checked): the field must lie inside the
//   buffer, which the compiler checks;
// - FileBytes::read on a whole block of unknown content (the engine reading
//   a program file): every field is checked against the block's size at run
//   time and the read says whether it lay inside.
//
// Header-only, with no run-time library beyond what the fields need: the
// engine is copied into every program the builder makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "common/little_endian.h"

// Inlined even at -Os: an outlined copy a field would come with unwind
// tables of its own, and the engine is copied into every program.
#if defined(__GNUC__)
#define PE_FORMAT_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define PE_FORMAT_ALWAYS_INLINE inline
#endif

namespace pe {

// A little-endian number of `Width` bytes at `Offset` in its structure.
template <std::uint32_t Offset, std::uint32_t Width>
struct Field {
  static_assert(Width == 1 || Width == 2 || Width == 4 || Width == 8, "fields are 8, 16, 32 or 64 bits wide");
  using Value = typename std::conditional<
      Width == 1, std::uint8_t,
      typename std::conditional<Width == 2, std::uint16_t,
                                typename std::conditional<Width == 4, std::uint32_t, std::uint64_t>::type>::type>::type;
  static constexpr std::uint32_t offset = Offset;
  static constexpr std::uint32_t width = Width;
  static constexpr std::uint32_t end = Offset + Width;
};

// A run of `Length` bytes at `Offset` kept as bytes (a section's name).
template <std::uint32_t Offset, std::uint32_t Length>
struct Bytes {
  static constexpr std::uint32_t offset = Offset;
  static constexpr std::uint32_t width = Length;
  static constexpr std::uint32_t end = Offset + Length;
};

// --- The DOS header and the PE signature ---------------------------------

struct DosHeader {
  using Magic = Field<0, 2>;                  // e_magic, "MZ"
  using NewHeaderOffset = Field<60, 4>;       // e_lfanew: where the PE signature is
  static constexpr std::uint32_t size = 64;
  static constexpr std::uint16_t magic = 0x5A4D;
};
static_assert(DosHeader::NewHeaderOffset::end == DosHeader::size, "e_lfanew ends the DOS header");

// "PE\0\0", read as one 32-bit field.
struct Signature {
  using Value = Field<0, 4>;
  static constexpr std::uint32_t size = 4;
  static constexpr std::uint32_t value = 0x00004550;
};

// --- The file header (IMAGE_FILE_HEADER), right after the signature ------

struct FileHeader {
  using Machine = Field<0, 2>;
  using NumberOfSections = Field<Machine::end, 2>;
  using TimeDateStamp = Field<NumberOfSections::end, 4>;
  using PointerToSymbolTable = Field<TimeDateStamp::end, 4>;
  using NumberOfSymbols = Field<PointerToSymbolTable::end, 4>;
  using SizeOfOptionalHeader = Field<NumberOfSymbols::end, 2>;
  using Characteristics = Field<SizeOfOptionalHeader::end, 2>;
  static constexpr std::uint32_t size = 20;
};
static_assert(FileHeader::Characteristics::end == FileHeader::size, "the file header takes 20 bytes");
static_assert(FileHeader::PointerToSymbolTable::offset == 8 && FileHeader::SizeOfOptionalHeader::offset == 16,
              "file header fields at their documented places");

// --- The optional header, after the file header ---------------------------

// The data directory: `count` entries of an address and a size. Entries the
// code here names; the others are carried as they are.
struct DataDirectory {
  using VirtualAddress = Field<0, 4>;
  using Size = Field<VirtualAddress::end, 4>;
  static constexpr std::uint32_t size = 8;
  static constexpr std::uint32_t count = 16;
  static constexpr std::uint32_t resources = 2;
  static constexpr std::uint32_t security = 4;  // holds a file offset, not an address
  static constexpr std::uint32_t debug = 6;
  static constexpr std::uint32_t loadConfiguration = 10;
};
static_assert(DataDirectory::Size::end == DataDirectory::size, "a data directory entry takes 8 bytes");

// PE32 (Word 4) and PE32+ (Word 8) differ in the fields as wide as an
// address, and PE32 alone has BaseOfData where PE32+ has the upper half of
// its ImageBase.
template <std::uint32_t Word>
struct OptionalHeaderOf {
  using Magic = Field<0, 2>;
  using MajorLinkerVersion = Field<Magic::end, 1>;
  using MinorLinkerVersion = Field<MajorLinkerVersion::end, 1>;
  using SizeOfCode = Field<MinorLinkerVersion::end, 4>;
  using SizeOfInitializedData = Field<SizeOfCode::end, 4>;
  using SizeOfUninitializedData = Field<SizeOfInitializedData::end, 4>;
  using AddressOfEntryPoint = Field<SizeOfUninitializedData::end, 4>;
  using BaseOfCode = Field<AddressOfEntryPoint::end, 4>;
  static constexpr std::uint32_t baseOfDataSize = Word == 4 ? 4 : 0;
  using ImageBase = Field<BaseOfCode::end + baseOfDataSize, Word>;
  using SectionAlignment = Field<ImageBase::end, 4>;
  using FileAlignment = Field<SectionAlignment::end, 4>;
  using MajorOperatingSystemVersion = Field<FileAlignment::end, 2>;
  using MinorOperatingSystemVersion = Field<MajorOperatingSystemVersion::end, 2>;
  using MajorImageVersion = Field<MinorOperatingSystemVersion::end, 2>;
  using MinorImageVersion = Field<MajorImageVersion::end, 2>;
  using MajorSubsystemVersion = Field<MinorImageVersion::end, 2>;
  using MinorSubsystemVersion = Field<MajorSubsystemVersion::end, 2>;
  using Win32VersionValue = Field<MinorSubsystemVersion::end, 4>;
  using SizeOfImage = Field<Win32VersionValue::end, 4>;
  using SizeOfHeaders = Field<SizeOfImage::end, 4>;
  using CheckSum = Field<SizeOfHeaders::end, 4>;
  using Subsystem = Field<CheckSum::end, 2>;
  using DllCharacteristics = Field<Subsystem::end, 2>;
  using SizeOfStackReserve = Field<DllCharacteristics::end, Word>;
  using SizeOfStackCommit = Field<SizeOfStackReserve::end, Word>;
  using SizeOfHeapReserve = Field<SizeOfStackCommit::end, Word>;
  using SizeOfHeapCommit = Field<SizeOfHeapReserve::end, Word>;
  using LoaderFlags = Field<SizeOfHeapCommit::end, 4>;
  using NumberOfRvaAndSizes = Field<LoaderFlags::end, 4>;
  // The fields before the data directory, then the directory itself.
  static constexpr std::uint32_t fixedSize = NumberOfRvaAndSizes::end;
  static constexpr std::uint32_t size = fixedSize + DataDirectory::count * DataDirectory::size;
};
using OptionalHeader32 = OptionalHeaderOf<4>;
using OptionalHeader64 = OptionalHeaderOf<8>;
static_assert(OptionalHeader32::fixedSize == 96 && OptionalHeader32::size == 224, "PE32 optional header");
static_assert(OptionalHeader64::fixedSize == 112 && OptionalHeader64::size == 240, "PE32+ optional header");

template <class A, class B>
constexpr bool samePlace() {
  return A::offset == B::offset && A::width == B::width;
}

// The fields found at one place in both formats, named once for code that
// reads either.
struct OptionalHeader {
  using Magic = OptionalHeader32::Magic;
  using SectionAlignment = OptionalHeader32::SectionAlignment;
  using FileAlignment = OptionalHeader32::FileAlignment;
  using SizeOfImage = OptionalHeader32::SizeOfImage;
  using SizeOfHeaders = OptionalHeader32::SizeOfHeaders;
  using CheckSum = OptionalHeader32::CheckSum;
  using Subsystem = OptionalHeader32::Subsystem;
  // The larger of the two, for a buffer that holds either.
  static constexpr std::uint32_t largestSize = OptionalHeader64::size;
  static constexpr std::uint32_t largestFixedSize = OptionalHeader64::fixedSize;
};
static_assert(samePlace<OptionalHeader::Magic, OptionalHeader64::Magic>() &&
                  samePlace<OptionalHeader::SectionAlignment, OptionalHeader64::SectionAlignment>() &&
                  samePlace<OptionalHeader::FileAlignment, OptionalHeader64::FileAlignment>() &&
                  samePlace<OptionalHeader::SizeOfImage, OptionalHeader64::SizeOfImage>() &&
                  samePlace<OptionalHeader::SizeOfHeaders, OptionalHeader64::SizeOfHeaders>() &&
                  samePlace<OptionalHeader::CheckSum, OptionalHeader64::CheckSum>() &&
                  samePlace<OptionalHeader::Subsystem, OptionalHeader64::Subsystem>(),
              "fields shared by PE32 and PE32+");
static_assert(OptionalHeader::SectionAlignment::offset == 32 && OptionalHeader::CheckSum::offset == 64,
              "optional header fields at their documented places");

// What a reader must know at run time once it has read Magic.
struct OptionalHeaderFormat {
  std::uint16_t magic;
  std::uint32_t numberOfRvaAndSizesAt;  // offset in the optional header
  std::uint32_t dataDirectoryAt;        // offset of directory entry 0
  std::uint32_t size;                   // with all 16 directory entries
};
template <class Header>
constexpr OptionalHeaderFormat formatOf(std::uint16_t magic) {
  return {magic, Header::NumberOfRvaAndSizes::offset, Header::fixedSize, Header::size};
}
constexpr OptionalHeaderFormat pe32 = formatOf<OptionalHeader32>(0x10B);
constexpr OptionalHeaderFormat pe32Plus = formatOf<OptionalHeader64>(0x20B);

// The format whose Magic this is; false for any other Magic.
inline bool optionalHeaderFormat(std::uint16_t magic, OptionalHeaderFormat& format) {
  if (magic == pe32.magic) {
    format = formatOf<OptionalHeader32>(pe32.magic);
  } else if (magic == pe32Plus.magic) {
    format = formatOf<OptionalHeader64>(pe32Plus.magic);
  } else {
    return false;
  }
  return true;
}

// The signature, the file header and the optional header, one after the
// other from e_lfanew.
struct NtHeaders {
  static constexpr std::uint32_t fileHeaderAt = Signature::size;
  static constexpr std::uint32_t optionalHeaderAt = fileHeaderAt + FileHeader::size;
  static constexpr std::uint32_t size(const OptionalHeaderFormat& format) { return optionalHeaderAt + format.size; }
};
static_assert(NtHeaders::optionalHeaderAt == 24, "the optional header starts 24 bytes after e_lfanew");

// --- The section table, right after the optional header -------------------

struct SectionHeader {
  using Name = Bytes<0, 8>;
  using VirtualSize = Field<Name::end, 4>;
  using VirtualAddress = Field<VirtualSize::end, 4>;
  using SizeOfRawData = Field<VirtualAddress::end, 4>;
  using PointerToRawData = Field<SizeOfRawData::end, 4>;
  using PointerToRelocations = Field<PointerToRawData::end, 4>;
  using PointerToLinenumbers = Field<PointerToRelocations::end, 4>;
  using NumberOfRelocations = Field<PointerToLinenumbers::end, 2>;
  using NumberOfLinenumbers = Field<NumberOfRelocations::end, 2>;
  using Characteristics = Field<NumberOfLinenumbers::end, 4>;
  static constexpr std::uint32_t size = 40;
  static constexpr std::uint32_t code = 0x00000020;               // IMAGE_SCN_CNT_CODE
  static constexpr std::uint32_t initializedData = 0x00000040;    // IMAGE_SCN_CNT_INITIALIZED_DATA
  static constexpr std::uint32_t memoryDiscardable = 0x02000000;  // IMAGE_SCN_MEM_DISCARDABLE
  static constexpr std::uint32_t memoryExecute = 0x20000000;      // IMAGE_SCN_MEM_EXECUTE
  static constexpr std::uint32_t memoryRead = 0x40000000;         // IMAGE_SCN_MEM_READ
  static constexpr std::uint32_t memoryWrite = 0x80000000;        // IMAGE_SCN_MEM_WRITE
};
static_assert(SectionHeader::Characteristics::end == SectionHeader::size, "a section header takes 40 bytes");
static_assert(SectionHeader::SizeOfRawData::offset == 16 && SectionHeader::PointerToRawData::offset == 20,
              "section header fields at their documented places");

// --- The debug directory: entries in a section, found through directory 6 --

struct DebugDirectoryEntry {
  using Characteristics = Field<0, 4>;
  using TimeDateStamp = Field<Characteristics::end, 4>;
  using MajorVersion = Field<TimeDateStamp::end, 2>;
  using MinorVersion = Field<MajorVersion::end, 2>;
  using Type = Field<MinorVersion::end, 4>;
  using SizeOfData = Field<Type::end, 4>;
  using AddressOfRawData = Field<SizeOfData::end, 4>;
  using PointerToRawData = Field<AddressOfRawData::end, 4>;
  static constexpr std::uint32_t size = 28;
};
static_assert(DebugDirectoryEntry::PointerToRawData::end == DebugDirectoryEntry::size,
              "a debug directory entry takes 28 bytes");

// --- The load configuration, found through directory 10 --------------------

// Its first part, as far as the SafeSEH fields (IMAGE_LOAD_CONFIG_DIRECTORY32
// and 64); the fields after them (Control Flow Guard and later) are not
// named here. The structure grew over the years: a loader reads a field only
// when Size reaches past it. PE32 and PE32+ differ in the fields as wide as
// an address, and in the order of ProcessHeapFlags and ProcessAffinityMask.
template <std::uint32_t Word>
struct LoadConfigurationOf {
  using Size = Field<0, 4>;
  using TimeDateStamp = Field<Size::end, 4>;
  using MajorVersion = Field<TimeDateStamp::end, 2>;
  using MinorVersion = Field<MajorVersion::end, 2>;
  using GlobalFlagsClear = Field<MinorVersion::end, 4>;
  using GlobalFlagsSet = Field<GlobalFlagsClear::end, 4>;
  using CriticalSectionDefaultTimeout = Field<GlobalFlagsSet::end, 4>;
  using DeCommitFreeBlockThreshold = Field<CriticalSectionDefaultTimeout::end, Word>;
  using DeCommitTotalFreeThreshold = Field<DeCommitFreeBlockThreshold::end, Word>;
  using LockPrefixTable = Field<DeCommitTotalFreeThreshold::end, Word>;
  using MaximumAllocationSize = Field<LockPrefixTable::end, Word>;
  using VirtualMemoryThreshold = Field<MaximumAllocationSize::end, Word>;
  static constexpr std::uint32_t afterThresholds = VirtualMemoryThreshold::end;
  using ProcessHeapFlags = Field<afterThresholds + (Word == 4 ? 0 : Word), 4>;
  using ProcessAffinityMask = Field<afterThresholds + (Word == 4 ? 4 : 0), Word>;
  static constexpr std::uint32_t afterMasks = afterThresholds + 4 + Word;
  using CSDVersion = Field<afterMasks, 2>;
  using DependentLoadFlags = Field<CSDVersion::end, 2>;
  using EditList = Field<DependentLoadFlags::end, Word>;
  using SecurityCookie = Field<EditList::end, Word>;
  using SEHandlerTable = Field<SecurityCookie::end, Word>;
  using SEHandlerCount = Field<SEHandlerTable::end, Word>;
};
using LoadConfiguration32 = LoadConfigurationOf<4>;
using LoadConfiguration64 = LoadConfigurationOf<8>;
static_assert(LoadConfiguration32::ProcessHeapFlags::offset == 44 &&
                  LoadConfiguration32::ProcessAffinityMask::offset == 48 &&
                  LoadConfiguration32::DependentLoadFlags::offset == 54 &&
                  LoadConfiguration32::SecurityCookie::offset == 60 &&
                  LoadConfiguration32::SEHandlerTable::offset == 64 && LoadConfiguration32::SEHandlerCount::end == 72,
              "PE32 load configuration fields at their documented places");
static_assert(LoadConfiguration64::ProcessAffinityMask::offset == 64 &&
                  LoadConfiguration64::ProcessHeapFlags::offset == 72 &&
                  LoadConfiguration64::DependentLoadFlags::offset == 78 &&
                  LoadConfiguration64::SecurityCookie::offset == 88 &&
                  LoadConfiguration64::SEHandlerTable::offset == 96 && LoadConfiguration64::SEHandlerCount::end == 112,
              "PE32+ load configuration fields at their documented places");

// LOAD_LIBRARY_SEARCH_SYSTEM32: as DependentLoadFlags, the loader looks for
// the program's own imports in System32 only.
constexpr std::uint16_t loadLibrarySearchSystem32 = 0x0800;

// --- The resource tree: offsets in it count from the start of the table ---

// A directory header, followed by its named entries, then its numbered ones.
struct ResourceDirectory {
  using Characteristics = Field<0, 4>;
  using TimeDateStamp = Field<Characteristics::end, 4>;
  using MajorVersion = Field<TimeDateStamp::end, 2>;
  using MinorVersion = Field<MajorVersion::end, 2>;
  using NumberOfNamedEntries = Field<MinorVersion::end, 2>;
  using NumberOfIdEntries = Field<NumberOfNamedEntries::end, 2>;
  static constexpr std::uint32_t size = 16;
};
static_assert(ResourceDirectory::NumberOfIdEntries::end == ResourceDirectory::size,
              "a resource directory header takes 16 bytes");

struct ResourceDirectoryEntry {
  // A number, or with the high bit the offset of a string: a 16-bit count of
  // UTF-16 code units, then the units.
  using Name = Field<0, 4>;
  // With the high bit the offset of a subdirectory, else of a data entry.
  using OffsetToData = Field<Name::end, 4>;
  static constexpr std::uint32_t size = 8;
  static constexpr std::uint32_t highBit = 0x80000000u;
};
static_assert(ResourceDirectoryEntry::OffsetToData::end == ResourceDirectoryEntry::size,
              "a resource directory entry takes 8 bytes");

struct ResourceDataEntry {
  using DataAddress = Field<0, 4>;  // OffsetToData: an address in memory, not in the table
  using Size = Field<DataAddress::end, 4>;
  using CodePage = Field<Size::end, 4>;
  using Reserved = Field<CodePage::end, 4>;
  static constexpr std::uint32_t size = 16;
};
static_assert(ResourceDataEntry::Reserved::end == ResourceDataEntry::size, "a resource data entry takes 16 bytes");

struct ResourceString {
  using Length = Field<0, 2>;  // in code units, which follow
  static constexpr std::uint32_t unitSize = 2;
};

constexpr std::uint32_t iconType = 3;        // RT_ICON
constexpr std::uint32_t rcdataType = 10;     // RT_RCDATA
constexpr std::uint32_t groupIconType = 14;  // RT_GROUP_ICON
constexpr std::uint32_t versionType = 16;    // RT_VERSION
constexpr std::uint32_t manifestType = 24;   // RT_MANIFEST

// --- Accessors -------------------------------------------------------------

namespace detail {
template <class F>
typename F::Value load(const std::uint8_t* p) {
  if constexpr (F::width == 1) return p[0];
  else if constexpr (F::width == 2) return little_endian::get16(p);
  else if constexpr (F::width == 4) return little_endian::get32(p);
  else return little_endian::get64(p);
}
template <class F>
void store(std::uint8_t* p, typename F::Value value) {
  if constexpr (F::width == 1) p[0] = value;
  else if constexpr (F::width == 2) little_endian::put16(p, value);
  else if constexpr (F::width == 4) little_endian::put32(p, value);
  else little_endian::put64(p, value);
}
}  // namespace detail

// The size of a buffer that holds one structure, known at compile time.
template <class Buffer>
struct FixedSize;
template <std::size_t N>
struct FixedSize<std::uint8_t[N]> {
  static constexpr std::size_t value = N;
};
template <std::size_t N>
struct FixedSize<std::array<std::uint8_t, N>> {
  static constexpr std::size_t value = N;
};

// Field F of the structure held in `structure`.
template <class F, class Buffer>
typename F::Value get(const Buffer& structure) {
  static_assert(F::end <= FixedSize<Buffer>::value, "the field lies outside the buffer");
  return detail::load<F>(std::data(structure) + F::offset);
}
template <class F, class Buffer>
void put(Buffer& structure, typename F::Value value) {
  static_assert(F::end <= FixedSize<Buffer>::value, "the field lies outside the buffer");
  detail::store<F>(std::data(structure) + F::offset, value);
}

// Writes field F of a structure at `structure` in a block the caller has
// laid out and sized (the rewriter's own output).
template <class F>
void putAt(std::uint8_t* structure, typename F::Value value) {
  detail::store<F>(structure + F::offset, value);
}

namespace detail {
// One function a width, whatever the field, and of internal linkage (no
// COMDAT copy with unwind tables of its own).
static inline bool readField(const std::uint8_t* data, std::uint32_t size, std::uint32_t structureAt,
                               std::uint32_t offset, std::uint16_t& value) {
  if (structureAt > size || offset + 2 > size - structureAt) return false;
  value = little_endian::get16(data + structureAt + offset);
  return true;
}
static inline bool readField(const std::uint8_t* data, std::uint32_t size, std::uint32_t structureAt,
                               std::uint32_t offset, std::uint32_t& value) {
  if (structureAt > size || offset + 4 > size - structureAt) return false;
  value = little_endian::get32(data + structureAt + offset);
  return true;
}
}  // namespace detail

// A program file's bytes (or part of them): every read is checked against
// their size, as subtraction, and says whether the field lay inside.
class FileBytes {
 public:
  FileBytes(const std::uint8_t* data, std::uint32_t size) : data_(data), size_(size) {}

  bool holds(std::uint32_t offset, std::uint32_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // Field F of the structure at `structureAt`.
  template <class F>
  PE_FORMAT_ALWAYS_INLINE bool read(std::uint32_t structureAt, typename F::Value& value) const {
    return detail::readField(data_, size_, structureAt, F::offset, value);
  }
  const std::uint8_t* at(std::uint32_t offset) const { return data_ + offset; }

 private:
  const std::uint8_t* data_;
  std::uint32_t size_;
};

}  // namespace pe
