// A small zip writer for the tests. It lays an archive out as PKWARE's
// APPNOTE describes (local headers and data, central directory, end record)
// and remembers where every record went, so that a test can damage exactly
// one field and show what the reader makes of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

// Field positions inside the three records.
namespace local {
constexpr std::size_t signature = 0, versionNeeded = 4, flags = 6, method = 8, time = 10, date = 12,
                      crc = 14, compressedSize = 18, uncompressedSize = 22, nameLength = 26,
                      extraLength = 28, fixedSize = 30;
}
namespace central {
constexpr std::size_t signature = 0, versionMadeBy = 4, versionNeeded = 6, flags = 8, method = 10,
                      time = 12, date = 14, crc = 16, compressedSize = 20, uncompressedSize = 24,
                      nameLength = 28, extraLength = 30, commentLength = 32, diskNumberStart = 34,
                      internalAttributes = 36, externalAttributes = 38, localOffset = 42,
                      fixedSize = 46;
}
namespace zip64end {
constexpr std::size_t signature = 0, recordSize = 4, versionMadeBy = 12, versionNeeded = 14,
                      thisDisk = 16, centralDirDisk = 20, entriesOnDisk = 24, totalEntries = 32,
                      centralDirSize = 40, centralDirOffset = 48, fixedSize = 56;
}
namespace zip64locator {
constexpr std::size_t signature = 0, recordDisk = 4, recordOffset = 8, totalDisks = 16, fixedSize = 20;
}
namespace endrec {
constexpr std::size_t signature = 0, thisDisk = 4, centralDirDisk = 6, entriesOnDisk = 8,
                      totalEntries = 10, centralDirSize = 12, centralDirOffset = 16,
                      commentLength = 20, fixedSize = 22;
}

void put16(std::string& bytes, std::size_t offset, std::uint32_t value);
void put32(std::string& bytes, std::size_t offset, std::uint32_t value);
void put64(std::string& bytes, std::size_t offset, std::uint64_t value);
std::uint32_t get16(const std::string& bytes, std::size_t offset);
std::uint32_t get32(const std::string& bytes, std::size_t offset);

std::uint32_t crcOf(const std::string& data);
// A raw deflate stream (no zlib header), as zip method 8 stores it.
std::string deflateRaw(const std::string& data);

std::uint16_t dosDate(int year, int month, int day);
std::uint16_t dosTime(int hour, int minute, int second);

// One extra field block: 2-byte id, 2-byte size, data.
std::string extraBlock(std::uint16_t id, const std::string& data);
// An Info-ZIP extended timestamp block ("UT"): the flags byte, then the
// values in the order given, whatever the flags say.
std::string extendedTimestamp(std::uint8_t flags, std::initializer_list<std::int32_t> values);

// Deterministic bytes that deflate does not shrink.
std::string noise(std::size_t length, std::uint32_t seed = 1);

struct Entry {
  std::string name;
  std::string data;
  // 8: `data` is deflated; any other value stores `data` as it is under that
  // method number.
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t date = dosDate(2021, 6, 15);
  std::uint16_t time = dosTime(13, 45, 30);
  std::uint16_t versionMadeBy = 0x031E;           // Unix, 3.0: what Info-ZIP writes
  std::uint32_t externalAttributes = 0x81A40000;  // regular file, rw-r--r--
  std::string localExtra;
  std::string centralExtra;
  std::string comment;
  // Bytes written as the entry's data in place of the encoded `data`. The
  // compressed size is theirs; the uncompressed size and the CRC-32 still
  // describe `data`.
  std::optional<std::string> storedBytes;
  // Flag bit 3: zeros in the local header, a data descriptor after the data.
  bool dataDescriptor = false;
  // Sizes (and in the central record the local header offset) written as
  // all ones, their values in a Zip64 extra block put first in each extra
  // field, as Python's zipfile and streaming writers do.
  bool zip64 = false;
};

Entry fileEntry(std::string name, std::string data, std::uint16_t method = 0);
// A folder as Info-ZIP stores one: drwxr-xr-x and the DOS folder bit.
Entry folderEntry(std::string name);

// Positions are block positions: they include the prefix.
struct Zip {
  std::string bytes;
  std::uint32_t archiveStart = 0;
  std::vector<std::uint32_t> localHeader;
  std::vector<std::uint32_t> dataStart;
  std::vector<std::uint32_t> centralRecord;
  std::uint32_t centralDirStart = 0;
  std::uint32_t endRecord = 0;
  std::uint32_t zip64EndRecord = 0;  // 0 without one
  std::uint32_t zip64Locator = 0;

  const void* data() const { return bytes.data(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(bytes.size()); }
};

class ZipBuilder {
 public:
  // Bytes in front of the archive, as a self-extractor's stub would be.
  ZipBuilder& prefix(std::string bytes);
  ZipBuilder& add(Entry entry);
  ZipBuilder& add(std::string name, std::string data, std::uint16_t method = 0);
  ZipBuilder& comment(std::string text);
  // A Zip64 end record and its locator before the end record; the end
  // record's count, directory size and offset then hold all ones.
  ZipBuilder& zip64EndRecord();
  Zip build() const;

 private:
  std::string prefix_;
  std::vector<Entry> entries_;
  std::string comment_;
  bool zip64EndRecord_ = false;
};

}  // namespace ziptest
