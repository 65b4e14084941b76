#include "archive/zip_reader.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/entry_name.h"
#include "archive/zip_archive.h"
#include "common/little_endian.h"

namespace {

constexpr std::uint32_t centralRecordSignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralRecordFixedSize = 46;
constexpr std::uint32_t localHeaderFixedSize = 30;
constexpr std::uint32_t endRecordSearchLimit = 65535;
constexpr std::uint32_t endRecordSearchStep = 1024;
// In characters: names are UTF-8, and a name of 255 Japanese characters is
// as good a name as one of 255 Latin letters.
constexpr std::uint32_t locateNameLimit = 256;

constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t zip64EndRecordSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSize = 20;
// The Zip64 end record without extensible data: the only form writers use.
constexpr std::uint32_t zip64EndRecordFixedSize = 56;
constexpr std::uint32_t zip64ExtraId = 0x0001;
// A 32-bit or 16-bit field holding all ones has its value in a Zip64 record.
constexpr std::uint32_t inZip64 = 0xFFFFFFFF;
constexpr std::uint32_t countInZip64 = 0xFFFF;

std::size_t characterCount(const char* text) {
  std::size_t count = 0;
  for (; *text != '\0'; ++text) count += (static_cast<unsigned char>(*text) & 0xC0) != 0x80;
  return count;
}

// Keeps the first failure of a sequence of field reads, except that a read
// failure outranks a mismatch found before it: once the bytes run out, what
// was compared earlier no longer tells anything.
void noteRead(int& status, int readStatus) {
  if (readStatus != zipOk) status = zipIoError;
}
void noteMismatch(int& status, bool mismatch) {
  if (mismatch && status == zipOk) status = zipBadArchive;
}

}  // namespace

// --- TMemoryFile -----------------------------------------------------------

std::uint32_t TMemoryFile::read(void* dest, std::uint32_t itemSize, std::uint32_t itemCount) {
  if (itemSize == 0) return 0;
  const std::uint64_t wanted = static_cast<std::uint64_t>(itemSize) * itemCount;
  const std::uint32_t available = position < size ? size - position : 0;
  const std::uint32_t copied =
      wanted < available ? static_cast<std::uint32_t>(wanted) : available;
  if (copied > 0) std::memcpy(dest, base + position, copied);
  position += copied;
  return copied / itemSize;
}

void TMemoryFile::seek(std::uint32_t offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::start: position = offset; break;
    case SeekOrigin::current: position += offset; break;
    case SeekOrigin::end: position = size + offset; break;
  }
}

int readByte(TMemoryFile& file, std::uint32_t& value) {
  std::uint8_t byte;
  if (file.read(&byte, 1, 1) != 1) {
    value = 0;
    return zipIoError;
  }
  value = byte;
  return zipOk;
}

int readUInt16(TMemoryFile& file, std::uint32_t& value) {
  std::uint8_t bytes[2];
  if (file.read(bytes, 2, 1) != 1) {
    value = 0;
    return zipIoError;
  }
  value = little_endian::get16(bytes);
  return zipOk;
}

int readUInt32(TMemoryFile& file, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (file.read(bytes, 4, 1) != 1) {
    value = 0;
    return zipIoError;
  }
  value = little_endian::get32(bytes);
  return zipOk;
}

int readUInt64(TMemoryFile& file, std::uint64_t& value) {
  std::uint8_t bytes[8];
  if (file.read(bytes, 8, 1) != 1) {
    value = 0;
    return zipIoError;
  }
  value = little_endian::get64(bytes);
  return zipOk;
}

bool findExtraBlock(const std::uint8_t* extra, std::uint32_t extraSize, std::uint32_t id, TExtraBlock& block) {
  std::uint32_t offset = 0;
  while (extraSize - offset >= 4) {
    const std::uint32_t blockId = little_endian::get16(extra + offset);
    const std::uint32_t dataSize = little_endian::get16(extra + offset + 2);
    const std::uint32_t available = extraSize - offset - 4;
    const bool whole = dataSize <= available;
    if (blockId == id) {
      block.data = extra + offset + 4;
      block.size = whole ? dataSize : available;
      block.whole = whole;
      return true;
    }
    if (!whole) return false;
    offset += 4 + dataSize;
  }
  return false;
}

int readZip64Extra(TMemoryFile& file, std::uint32_t extraPos, std::uint32_t extraLength,
                   std::uint32_t* uncompressedSize, std::uint32_t* compressedSize,
                   std::uint32_t* localOffset, std::uint32_t* diskNumberStart) {
  if (extraPos > file.size || extraLength > file.size - extraPos) return zipIoError;
  TExtraBlock block;
  if (!findExtraBlock(file.base + extraPos, extraLength, zip64ExtraId, block) || !block.whole) return zipBadArchive;
  // The block holds, in this order, only the values whose own fields are
  // all ones.
  std::uint32_t used = 0;
  std::uint32_t* const wide[3] = {uncompressedSize, compressedSize, localOffset};
  for (std::uint32_t* field : wide) {
    if (field == nullptr) continue;
    if (block.size - used < 8) return zipBadArchive;
    const std::uint64_t value = little_endian::get64(block.data + used);
    used += 8;
    // The archive lies in a block below 4 GiB: no offset or compressed size
    // can be larger, and the layers above keep entry sizes in 32 bits.
    if (value > 0xFFFFFFFFu) return zipBadArchive;
    *field = static_cast<std::uint32_t>(value);
  }
  if (diskNumberStart != nullptr) {
    if (block.size - used < 4) return zipBadArchive;
    *diskNumberStart = little_endian::get32(block.data + used);
  }
  return zipOk;
}

// --- Finding the archive ---------------------------------------------------

std::uint32_t findEndRecord(TMemoryFile& file) {
  file.seek(0, SeekOrigin::end);
  const std::uint32_t size = file.tell();
  const std::uint32_t maxBack = size < endRecordSearchLimit ? size : endRecordSearchLimit;

  // Windows of 1028 bytes stepping back by 1024, so that a signature lying
  // across two windows is seen whole in one of them.
  std::uint8_t buffer[endRecordSearchStep + 4];
  std::uint32_t found = 0;
  std::uint32_t back = 4;
  while (back < maxBack) {
    back = back + endRecordSearchStep > maxBack ? maxBack : back + endRecordSearchStep;
    const std::uint32_t readPos = size - back;
    const std::uint32_t readSize =
        size - readPos < sizeof buffer ? size - readPos : static_cast<std::uint32_t>(sizeof buffer);
    file.seek(readPos, SeekOrigin::start);
    if (file.read(buffer, readSize, 1) != 1) break;
    for (std::uint32_t start = readSize - 4 + 1; start-- > 0;) {
      if (buffer[start] == 0x50 && buffer[start + 1] == 0x4B && buffer[start + 2] == 0x05 &&
          buffer[start + 3] == 0x06) {
        found = readPos + start;
        break;
      }
    }
    if (found != 0) break;
  }
  return found;
}

// --- TZipReader ------------------------------------------------------------

namespace {

// What the end records say about the central directory.
struct TDirectoryExtent {
  std::uint64_t entryCount = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  // Block position where the central directory ends: where the end record,
  // or the Zip64 end record in front of it, starts.
  std::uint32_t endPos = 0;
};

// The Zip64 end record a locator just in front of the end record points
// to, when there is one. zipEndOfList when there is no locator; any other
// failure when the locator or the record it points to is damaged.
int readZip64EndRecord(TMemoryFile& file, std::uint32_t endPos, TDirectoryExtent& extent) {
  if (endPos < zip64LocatorSize + zip64EndRecordFixedSize) return zipEndOfList;
  const std::uint32_t locatorPos = endPos - zip64LocatorSize;
  file.seek(locatorPos, SeekOrigin::start);
  std::uint32_t signature, recordDisk, totalDisks;
  std::uint64_t recordOffset;
  if (readUInt32(file, signature) != zipOk || signature != zip64LocatorSignature) {
    return zipEndOfList;
  }
  int status = zipOk;
  noteRead(status, readUInt32(file, recordDisk));
  noteRead(status, readUInt64(file, recordOffset));
  noteRead(status, readUInt32(file, totalDisks));
  noteMismatch(status, recordDisk != 0 || totalDisks > 1);
  if (status != zipOk) return status;

  // The record ends where the locator starts. Its offset counts from the
  // start of the archive, which lies further on when bytes precede it (a
  // program in front of the zip): where the offset does not lead to a
  // record ending there, the record is looked for right before the locator.
  auto recordEndsAt = [&file, locatorPos](std::uint64_t pos) {
    std::uint32_t recordSignature;
    std::uint64_t recordSize;
    if (pos > locatorPos || locatorPos - pos < zip64EndRecordFixedSize) return false;
    file.seek(static_cast<std::uint32_t>(pos), SeekOrigin::start);
    return readUInt32(file, recordSignature) == zipOk &&
           recordSignature == zip64EndRecordSignature && readUInt64(file, recordSize) == zipOk &&
           recordSize <= 0xFFFFFFFFu && pos + 12 + recordSize == locatorPos;
  };
  std::uint64_t recordPos = recordOffset;
  if (!recordEndsAt(recordPos)) {
    recordPos = locatorPos - zip64EndRecordFixedSize;
    if (!recordEndsAt(recordPos)) return zipBadArchive;
  }

  std::uint32_t versionMadeBy, versionNeeded, thisDisk, centralDirDisk;
  std::uint64_t entriesOnDisk, totalEntries;
  noteRead(status, readUInt16(file, versionMadeBy));
  noteRead(status, readUInt16(file, versionNeeded));
  noteRead(status, readUInt32(file, thisDisk));
  noteRead(status, readUInt32(file, centralDirDisk));
  noteRead(status, readUInt64(file, entriesOnDisk));
  noteRead(status, readUInt64(file, totalEntries));
  noteRead(status, readUInt64(file, extent.size));
  noteRead(status, readUInt64(file, extent.offset));
  noteMismatch(status, thisDisk != 0 || centralDirDisk != 0 || entriesOnDisk != totalEntries);
  // Every central record takes at least its fixed part: a count beyond what
  // the directory can hold is damage, and would only make the layers above
  // walk a count no block can have.
  // (Said without dividing: a 64-bit division brings libgcc's helpers into
  // the x86 engine.)
  noteMismatch(status, totalEntries > UINT64_MAX / centralRecordFixedSize ||
                           totalEntries * centralRecordFixedSize > extent.size);
  if (status != zipOk) return status;
  extent.entryCount = totalEntries;
  extent.endPos = static_cast<std::uint32_t>(recordPos);
  return zipOk;
}

}  // namespace

std::unique_ptr<TZipReader> TZipReader::open(std::unique_ptr<TMemoryFile> file) {
  if (!file) return nullptr;
  const std::uint32_t endPos = findEndRecord(*file);
  int status = endPos == 0 ? zipIoError : zipOk;

  std::uint32_t signature, thisDisk, centralDirDisk, entriesOnDisk, totalEntries;
  file->seek(endPos, SeekOrigin::start);
  noteRead(status, readUInt32(*file, signature));
  noteRead(status, readUInt16(*file, thisDisk));
  noteRead(status, readUInt16(*file, centralDirDisk));
  noteRead(status, readUInt16(*file, entriesOnDisk));
  noteRead(status, readUInt16(*file, totalEntries));
  if (totalEntries != entriesOnDisk || thisDisk != 0 || centralDirDisk != 0) {
    status = zipBadArchive;
  }

  std::uint32_t centralDirSize, centralDirOffset, commentLength;
  noteRead(status, readUInt32(*file, centralDirSize));
  noteRead(status, readUInt32(*file, centralDirOffset));
  noteRead(status, readUInt16(*file, commentLength));
  if (status != zipOk) return nullptr;

  // Archives of more than 65,535 entries, or written by streaming writers,
  // carry a Zip64 end record; where it is, its values hold, and the central
  // directory ends where it starts.
  TDirectoryExtent zip64;
  const int zip64Status = readZip64EndRecord(*file, endPos, zip64);
  const bool needsZip64 = entriesOnDisk == countInZip64 || centralDirSize == inZip64 ||
                          centralDirOffset == inZip64;
  std::uint32_t directoryEnd = endPos;
  if (zip64Status == zipOk) {
    if (zip64.offset > zip64.endPos || zip64.size > zip64.endPos - zip64.offset) return nullptr;
    entriesOnDisk = static_cast<std::uint32_t>(zip64.entryCount);
    centralDirSize = static_cast<std::uint32_t>(zip64.size);
    centralDirOffset = static_cast<std::uint32_t>(zip64.offset);
    directoryEnd = zip64.endPos;
  } else if (needsZip64 && zip64Status != zipEndOfList) {
    return nullptr;
  } else {
    noteMismatch(status, endPos < centralDirOffset + centralDirSize);
    if (status != zipOk) return nullptr;
  }

  std::unique_ptr<TZipReader> reader(new (std::nothrow) TZipReader);
  if (!reader) return nullptr;
  reader->file = std::move(file);
  reader->entryCount = entriesOnDisk;
  reader->centralDirOffset = centralDirOffset;
  reader->bytesBefore = directoryEnd - (centralDirOffset + centralDirSize);
  // A central directory that cannot be walked still leaves the count of the
  // end record to report; the reader is returned with no valid entry.
  reader->firstEntry();
  return reader;
}

TZipReader::~TZipReader() { close(); }

int TZipReader::close() {
  if (activeEntry) closeEntry();
  return zipOk;
}

int TZipReader::readCentralRecord(std::uint32_t recordPos, TZipEntryInfo* info,
                                  std::uint32_t* localOffset, char* nameBuffer,
                                  std::uint32_t nameBufferSize) {
  file->seek(recordPos + bytesBefore, SeekOrigin::start);
  std::uint32_t signature;
  if (readUInt32(*file, signature) != zipOk) return zipIoError;
  int status = signature == centralRecordSignature ? zipOk : zipBadArchive;

  TZipEntryInfo record;
  std::uint32_t recordLocalOffset;
  noteRead(status, readUInt16(*file, record.versionMadeBy));
  noteRead(status, readUInt16(*file, record.versionNeeded));
  noteRead(status, readUInt16(*file, record.flags));
  noteRead(status, readUInt16(*file, record.method));
  noteRead(status, readUInt32(*file, record.dosDateTime));
  noteRead(status, readUInt32(*file, record.crc));
  noteRead(status, readUInt32(*file, record.compressedSize));
  noteRead(status, readUInt32(*file, record.uncompressedSize));
  noteRead(status, readUInt16(*file, record.nameLength));
  noteRead(status, readUInt16(*file, record.extraLength));
  noteRead(status, readUInt16(*file, record.commentLength));
  noteRead(status, readUInt16(*file, record.diskNumberStart));
  noteRead(status, readUInt16(*file, record.internalAttributes));
  noteRead(status, readUInt32(*file, record.externalAttributes));
  noteRead(status, readUInt32(*file, recordLocalOffset));

  if (status == zipOk && nameBuffer != nullptr && nameBufferSize > 0) {
    std::uint32_t length = record.nameLength;
    if (length < nameBufferSize) {
      nameBuffer[length] = '\0';
    } else {
      length = nameBufferSize;  // no room for the terminating zero: none is written
    }
    if (length > 0 && file->read(nameBuffer, length, 1) != 1) status = zipIoError;
  }
  if (status == zipOk && (record.uncompressedSize == inZip64 || record.compressedSize == inZip64 ||
                          recordLocalOffset == inZip64 || record.diskNumberStart == countInZip64)) {
    status = readZip64Extra(
        *file, recordPos + bytesBefore + centralRecordFixedSize + record.nameLength,
        record.extraLength, record.uncompressedSize == inZip64 ? &record.uncompressedSize : nullptr,
        record.compressedSize == inZip64 ? &record.compressedSize : nullptr,
        recordLocalOffset == inZip64 ? &recordLocalOffset : nullptr,
        record.diskNumberStart == countInZip64 ? &record.diskNumberStart : nullptr);
  }
  if (status == zipOk) {
    if (info != nullptr) *info = record;
    if (localOffset != nullptr) *localOffset = recordLocalOffset;
  }
  return status;
}

int TZipReader::firstEntry() {
  entryRecordPos = centralDirOffset;
  entryNumber = 0;
  // An archive that counts no entries has none, whatever bytes lie where its
  // central directory would start.
  if (entryCount == 0) {
    entryValid = false;
    return zipEndOfList;
  }
  const int status = readCentralRecord(entryRecordPos, &entry, &entryLocalOffset, nullptr, 0);
  entryValid = status == zipOk;
  return status;
}

int TZipReader::nextEntry() {
  if (!entryValid) return zipEndOfList;
  if (entryNumber + 1 >= entryCount) return zipEndOfList;
  entryRecordPos +=
      centralRecordFixedSize + entry.nameLength + entry.extraLength + entry.commentLength;
  entryNumber += 1;
  const int status = readCentralRecord(entryRecordPos, &entry, &entryLocalOffset, nullptr, 0);
  entryValid = status == zipOk;
  return status;
}

int TZipReader::goTo(std::uint32_t number, std::uint32_t recordPos) {
  if (number >= entryCount) return zipBadParameter;
  entryRecordPos = recordPos;
  entryNumber = number;
  const int status = readCentralRecord(entryRecordPos, &entry, &entryLocalOffset, nullptr, 0);
  entryValid = status == zipOk;
  return status;
}

int TZipReader::entryRecord(TZipEntryInfo* info, char* nameBuffer,
                            std::uint32_t nameBufferSize) {
  return readCentralRecord(entryRecordPos, info, nullptr, nameBuffer, nameBufferSize);
}

int TZipReader::entryName(TZipEntryInfo& info, std::string& stored, std::string& centralExtra) {
  const int status = readCentralRecord(entryRecordPos, &info, nullptr, nullptr, 0);
  if (status != zipOk) return status;
  const std::uint32_t namePos = entryRecordPos + bytesBefore + centralRecordFixedSize;
  if (namePos > file->size || info.nameLength > file->size - namePos) return zipIoError;
  stored.assign(reinterpret_cast<const char*>(file->base + namePos), info.nameLength);
  const std::uint32_t extraPos = namePos + info.nameLength;
  const std::uint32_t held = file->size - extraPos;
  centralExtra.assign(reinterpret_cast<const char*>(file->base + extraPos),
                      info.extraLength < held ? info.extraLength : held);
  return zipOk;
}

int compareNames(const char* a, const char* b, NameCase nameCase) {
  auto fold = [nameCase](unsigned char c) -> unsigned char {
    return nameCase == NameCase::foldAscii && c >= 0x61 && c <= 0x7A ? static_cast<unsigned char>(c - 0x20) : c;
  };
  for (;; ++a, ++b) {
    const unsigned char left = fold(static_cast<unsigned char>(*a));
    const unsigned char right = fold(static_cast<unsigned char>(*b));
    if (left != right) return left < right ? -1 : 1;
    if (left == 0) return 0;
  }
}

int TZipReader::locate(const char* name, NameCase nameCase) {
  if (name == nullptr || characterCount(name) >= locateNameLimit) return zipBadParameter;
  // The search starts again from the first entry, so a current entry that
  // could not be read (after a walk stopped at a damaged record) is no
  // reason to refuse it.

  const std::uint32_t savedNumber = entryNumber;
  const std::uint32_t savedRecordPos = entryRecordPos;
  const TZipEntryInfo savedEntry = entry;
  const std::uint32_t savedLocalOffset = entryLocalOffset;
  const bool savedValid = entryValid;

  std::string stored, extra;
  int status = firstEntry();
  while (status == zipOk) {
    TZipEntryInfo info;
    status = entryName(info, stored, extra);
    if (status != zipOk) break;
    std::string converted;
    if (convertEntryName(stored, info, extra, converted) == failure::Reason::none &&
        characterCount(converted.c_str()) < locateNameLimit && compareNames(converted.c_str(), name, nameCase) == 0) {
      return zipOk;
    }
    status = nextEntry();
  }

  entryNumber = savedNumber;
  entryRecordPos = savedRecordPos;
  entry = savedEntry;
  entryLocalOffset = savedLocalOffset;
  entryValid = savedValid;
  return status;
}

namespace {

// Where one entry's local header and data lie in the block, end excluded.
struct TEntryExtent {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t number;
};

// Whether two runs of the block hold the same bytes; false when either
// leaves the block.
bool sameBytes(const TMemoryFile& file, std::uint32_t first, std::uint32_t second, std::uint32_t length) {
  if (first > file.size || length > file.size - first || second > file.size || length > file.size - second) {
    return false;
  }
  return std::memcmp(file.base + first, file.base + second, length) == 0;
}

}  // namespace

void TZipReader::findOverlaps() {
  overlapsFound = true;
  // Each central record takes at least its fixed part of the block: no
  // more entries can be walked than that allows, whatever the count says.
  const std::uint32_t most = file->size / centralRecordFixedSize;
  const std::uint32_t claimed = entryCount < most ? entryCount : most;
  std::unique_ptr<TEntryExtent[]> extents(new (std::nothrow) TEntryExtent[claimed + 1]);
  overlapping.reset(new (std::nothrow) std::uint8_t[claimed / 8 + 1]());
  if (!extents || !overlapping) {
    overlapsUnknown = true;
    return;
  }
  std::uint32_t walked = 0;
  std::uint32_t recordPos = centralDirOffset;
  for (; walked < claimed; ++walked) {
    TZipEntryInfo info;
    std::uint32_t localOffset;
    if (readCentralRecord(recordPos, &info, &localOffset, nullptr, 0) != zipOk) break;
    recordPos += centralRecordFixedSize + info.nameLength + info.extraLength + info.commentLength;
    const std::uint32_t start = localOffset + bytesBefore;
    std::uint32_t nameLength, extraLength;
    file->seek(start + 26, SeekOrigin::start);
    // An unreadable local header fails its own check; its extent is the
    // fixed part alone.
    if (readUInt16(*file, nameLength) != zipOk || readUInt16(*file, extraLength) != zipOk) {
      nameLength = extraLength = 0;
    }
    // Data past the block cannot be read anyway: such an extent ends at the
    // block's end, where it still overlaps whatever follows it.
    const std::uint64_t end =
        std::uint64_t{start} + localHeaderFixedSize + nameLength + extraLength + info.compressedSize;
    extents[walked] = {start, end < file->size ? static_cast<std::uint32_t>(end) : file->size, walked};
  }
  overlapEntries = walked;
  // The C library's sort (no template code in every program made), by
  // start, then by entry number, so that the outcome does not depend on it.
  std::qsort(extents.get(), walked, sizeof(TEntryExtent), [](const void* a, const void* b) {
    const TEntryExtent& left = *static_cast<const TEntryExtent*>(a);
    const TEntryExtent& right = *static_cast<const TEntryExtent*>(b);
    if (left.start != right.start) return left.start < right.start ? -1 : 1;
    return left.number < right.number ? -1 : left.number > right.number ? 1 : 0;
  });
  // An entry that reaches into the next one in the block is marked: of any
  // two that share bytes, the one starting first reaches into its next, so
  // the entries left share none. The entry marked is the one whose sizes
  // claim another's bytes: a damaged size fails its own entry, not the good
  // one after it.
  for (std::uint32_t i = 0; i + 1 < walked; ++i) {
    if (extents[i + 1].start < extents[i].end) {
      const std::uint32_t number = extents[i].number;
      overlapping[number / 8] |= static_cast<std::uint8_t>(1u << (number % 8));
    }
  }
}

bool TZipReader::overlaps(std::uint32_t number) const {
  if (overlapsUnknown) return true;
  return number < overlapEntries && (overlapping[number / 8] & (1u << (number % 8))) != 0;
}

int TZipReader::checkLocalHeader(std::uint32_t& headerVarSize, std::uint32_t& extraOffset,
                                 std::uint32_t& extraSize) {
  headerVarSize = 0;
  extraOffset = 0;
  extraSize = 0;
  file->seek(entryLocalOffset + bytesBefore, SeekOrigin::start);

  int status = zipOk;
  std::uint32_t signature;
  if (readUInt32(*file, signature) != zipOk) {
    status = zipIoError;
  } else if (signature != localHeaderSignature) {
    status = zipBadArchive;
  }

  std::uint32_t versionNeeded, localFlags, method, dosDateTime, crc, compressedSize,
      uncompressedSize, nameLength, extraLength;
  noteRead(status, readUInt16(*file, versionNeeded));
  noteRead(status, readUInt16(*file, localFlags));
  noteRead(status, readUInt16(*file, method));
  noteMismatch(status, method != entry.method);
  noteMismatch(status, entry.method != 0 && entry.method != 8 && entry.method != zipMethodAes);
  noteRead(status, readUInt32(*file, dosDateTime));
  noteRead(status, readUInt32(*file, crc));
  noteRead(status, readUInt32(*file, compressedSize));
  noteRead(status, readUInt32(*file, uncompressedSize));
  // With a data descriptor the local header may hold zeros: the values follow
  // the data, and the central record has them. Sizes of all ones are in the
  // header's Zip64 extra field, compared once it is read.
  if (!(localFlags & zipFlagDataDescriptor)) {
    noteMismatch(status, crc != entry.crc ||
                             (compressedSize != inZip64 && compressedSize != entry.compressedSize) ||
                             (uncompressedSize != inZip64 && uncompressedSize != entry.uncompressedSize));
  }
  noteRead(status, readUInt16(*file, nameLength));
  noteMismatch(status, nameLength != entry.nameLength);
  noteRead(status, readUInt16(*file, extraLength));
  // The name the directory lists must be the one the data is stored under:
  // readers that go by the local headers would see another archive.
  const std::uint32_t localName = entryLocalOffset + bytesBefore + localHeaderFixedSize;
  if (status == zipOk && nameLength > 0 &&
      !sameBytes(*file, localName, entryRecordPos + bytesBefore + centralRecordFixedSize, nameLength)) {
    status = zipBadArchive;
  }
  if (status == zipOk && !(localFlags & zipFlagDataDescriptor) &&
      (compressedSize == inZip64 || uncompressedSize == inZip64)) {
    status = readZip64Extra(*file, entryLocalOffset + bytesBefore + localHeaderFixedSize + nameLength,
                            extraLength, uncompressedSize == inZip64 ? &uncompressedSize : nullptr,
                            compressedSize == inZip64 ? &compressedSize : nullptr, nullptr, nullptr);
    noteMismatch(status, compressedSize != entry.compressedSize ||
                             uncompressedSize != entry.uncompressedSize);
  }

  if (status == zipOk) {
    if (!overlapsFound) findOverlaps();
    if (overlaps(entryNumber)) status = zipOverlappingEntry;
  }

  headerVarSize = nameLength + extraLength;
  extraOffset = entryLocalOffset + localHeaderFixedSize + nameLength;
  extraSize = extraLength;
  return status;
}

int TZipReader::openEntry(const std::string* password) {
  if (!entryValid) return zipBadParameter;
  if (activeEntry) closeEntry();

  std::uint32_t headerVarSize, extraOffset, extraSize;
  if (checkLocalHeader(headerVarSize, extraOffset, extraSize) != zipOk) return zipBadArchive;
  // Only an encrypted entry may use the AES method, and its field says
  // how its plain bytes are compressed.
  if (entry.method == zipMethodAes && !(entry.flags & zipFlagEncrypted)) return zipBadArchive;

  std::unique_ptr<TZipEntryStream> stream(new (std::nothrow) TZipEntryStream);
  if (!stream) return zipNoMemory;
  stream->input.reset(new (std::nothrow) std::uint8_t[TZipEntryStream::inputSize]);
  if (!stream->input) return zipNoMemory;

  stream->expectedCrc = entry.crc;
  stream->crc = 0;
  stream->method = entry.method;
  stream->compressedLeft = entry.compressedSize;
  stream->uncompressedLeft = entry.uncompressedSize;
  stream->dataPos = entryLocalOffset + localHeaderFixedSize + headerVarSize;
  stream->inputNext = stream->input.get();
  stream->inputAvailable = 0;
  stream->inflater.total_out = 0;
  stream->inflater.zalloc = Z_NULL;
  stream->inflater.zfree = Z_NULL;
  stream->inflater.opaque = Z_NULL;
  stream->inflater.next_in = Z_NULL;
  stream->inflater.avail_in = 0;
  if (entry.flags & zipFlagEncrypted) {
    if (password == nullptr) return zipPasswordNeeded;
    const int started = startDecryption(*stream, *password, file->base + extraOffset + bytesBefore, extraSize);
    if (started != zipOk) return started;
  }
  if (stream->method == 8) stream->inflaterReady = inflateInit2(&stream->inflater, -MAX_WBITS) == Z_OK;
  activeEntry = std::move(stream);
  return zipOk;
}

bool readAesField(const std::uint8_t* extra, std::uint32_t extraSize, TAesField& field) {
  TExtraBlock block;
  if (!findExtraBlock(extra, extraSize, 0x9901, block) || !block.whole || block.size < 7) return false;
  field.version = little_endian::get16(block.data);
  const std::uint32_t strength = block.data[4];
  field.keyBytes = strength >= 1 && strength <= 3 ? 8 + 8 * strength : 0;
  field.method = little_endian::get16(block.data + 5);
  return (field.version == 1 || field.version == 2) && block.data[2] == 'A' && block.data[3] == 'E' &&
         field.keyBytes != 0 && (field.method == 0 || field.method == 8);
}

namespace {

// One byte of the CRC-32 register, without its pre- and post-inversion.
std::uint32_t crcStep(std::uint32_t crc, std::uint8_t byte) {
  return ~static_cast<std::uint32_t>(crc32(~crc, &byte, 1));
}

void updateZipCryptoKeys(std::uint32_t keys[3], std::uint8_t plain) {
  keys[0] = crcStep(keys[0], plain);
  keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
  keys[2] = crcStep(keys[2], static_cast<std::uint8_t>(keys[1] >> 24));
}

std::uint8_t zipCryptoByte(const std::uint32_t keys[3], std::uint8_t cipher) {
  const std::uint32_t temp = (keys[2] | 2) & 0xFFFF;
  return static_cast<std::uint8_t>(cipher ^ ((temp * (temp ^ 1)) >> 8));
}

}  // namespace

bool TEntryDecryption::decrypt(std::uint8_t* data, std::uint32_t length) {
  if (kind == Kind::zipCrypto) {
    for (std::uint32_t i = 0; i < length; ++i) {
      data[i] = zipCryptoByte(keys, data[i]);
      updateZipCryptoKeys(keys, data[i]);
    }
    return true;
  }
  // The code is made over the ciphertext.
  if (!mac.add(data, length)) return false;
  while (length > 0) {
    if (keystreamUsed == sizeof keystream) {
      // WinZip's counter: a little-endian number in the block's first bytes,
      // 1 for the first block.
      std::memset(keystream, 0, sizeof keystream);
      for (std::uint32_t block = 0; block < sizeof keystream; block += 16) {
        little_endian::put64(keystream + block, ++counter);
      }
      if (!cipher.encrypt(keystream, sizeof keystream)) return false;
      keystreamUsed = 0;
    }
    const std::uint32_t left = sizeof keystream - keystreamUsed;
    const std::uint32_t step = length < left ? length : left;
    for (std::uint32_t i = 0; i < step; ++i) data[i] ^= keystream[keystreamUsed + i];
    keystreamUsed += step;
    data += step;
    length -= step;
  }
  return true;
}

int TZipReader::startDecryption(TZipEntryStream& stream, const std::string& password, const std::uint8_t* extra,
                                std::uint32_t extraSize) {
  TEntryDecryption* const decryption = &stream.decryption;
  decryption->kind = TEntryDecryption::Kind::zipCrypto;
  // The header in front of the data: salt and check value for AES, 12
  // bytes for ZipCrypto; AES also keeps its code after the data.
  std::uint8_t header[18];
  std::uint32_t headerSize = 12;
  std::uint32_t trailerSize = 0;
  TAesField aes;
  if (entry.method == zipMethodAes) {
    if (!readAesField(extra, extraSize, aes)) return zipBadArchive;
    decryption->kind = TEntryDecryption::Kind::aes;
    decryption->checkCrc = aes.version == 1;
    stream.method = aes.method;
    headerSize = aes.keyBytes / 2 + 2;
    trailerSize = sizeof decryption->storedCode;
  } else if (entry.flags & 0x0040) {
    return zipBadArchive;  // PKWARE's strong encryption: no password opens it here
  }
  if (stream.compressedLeft < headerSize + trailerSize) return zipBadArchive;
  file->seek(stream.dataPos + bytesBefore, SeekOrigin::start);
  if (file->read(header, headerSize, 1) != 1) return zipBadArchive;
  stream.dataPos += headerSize;
  stream.compressedLeft -= headerSize + trailerSize;
  if (trailerSize != 0) {
    file->seek(stream.dataPos + stream.compressedLeft + bytesBefore, SeekOrigin::start);
    if (file->read(decryption->storedCode, trailerSize, 1) != 1) return zipBadArchive;
  }

  if (decryption->kind == TEntryDecryption::Kind::zipCrypto) {
    std::uint32_t* keys = decryption->keys;
    keys[0] = 0x12345678;
    keys[1] = 0x23456789;
    keys[2] = 0x34567890;
    for (const char c : password) updateZipCryptoKeys(keys, static_cast<std::uint8_t>(c));
    decryption->decrypt(header, headerSize);
    // Writers that put the CRC-32 after the data cannot check against it,
    // and check against the high byte of the time instead.
    const std::uint32_t check = entry.flags & zipFlagDataDescriptor ? entry.dosDateTime >> 8 : entry.crc >> 24;
    if (header[11] != (check & 0xFF)) return zipWrongPassword;
  } else {
    // The encryption key, the authentication key, the 2-byte check value.
    std::uint8_t keys[2 * 32 + 2];
    const std::uint32_t keyBytes = aes.keyBytes;
    const std::uint32_t saltBytes = keyBytes / 2;
    if (!platform::deriveKeyPbkdf2Sha1(password.data(), static_cast<std::uint32_t>(password.size()), header,
                                       saltBytes, 1000, keys, 2 * keyBytes + 2)) {
      return zipNoMemory;
    }
    const bool right = keys[2 * keyBytes] == header[saltBytes] && keys[2 * keyBytes + 1] == header[saltBytes + 1];
    const bool ready =
        right && decryption->cipher.setKey(keys, keyBytes) && decryption->mac.start(keys + keyBytes, keyBytes);
    std::memset(keys, 0, sizeof keys);
    if (!right) return zipWrongPassword;
    if (!ready) return zipNoMemory;
  }
  return zipOk;
}

EntryRead TZipReader::readEntry(void* dest, std::uint32_t length) {
  TZipEntryStream* stream = activeEntry.get();
  if (stream == nullptr) return {0, EntryReadStatus::noEntryOpen};
  if (length == 0) return {};
  // An inflater that could not be set up must fail the first read rather
  // than be used.
  if (stream->method == 8 && !stream->inflaterReady) return {0, EntryReadStatus::noMemory};

  std::uint8_t* out = static_cast<std::uint8_t*>(dest);
  std::uint32_t room = length < stream->uncompressedLeft ? length : stream->uncompressedLeft;
  std::uint32_t delivered = 0;

  while (room > 0) {
    if (stream->inputAvailable == 0 && stream->compressedLeft > 0) {
      const std::uint32_t n = stream->compressedLeft < TZipEntryStream::inputSize
                                  ? stream->compressedLeft
                                  : TZipEntryStream::inputSize;
      file->seek(stream->dataPos + bytesBefore, SeekOrigin::start);
      if (file->read(stream->input.get(), n, 1) != 1) return {0, EntryReadStatus::readFailed};
      if (stream->decryption.kind != TEntryDecryption::Kind::none &&
          !stream->decryption.decrypt(stream->input.get(), n)) {
        return {0, EntryReadStatus::noMemory};
      }
      stream->dataPos += n;
      stream->compressedLeft -= n;
      stream->inputNext = stream->input.get();
      stream->inputAvailable = n;
    }

    if (stream->method == 0) {
      if (stream->inputAvailable == 0) break;
      const std::uint32_t k = room < stream->inputAvailable ? room : stream->inputAvailable;
      std::memcpy(out, stream->inputNext, k);
      stream->crc = static_cast<std::uint32_t>(crc32(stream->crc, out, k));
      stream->uncompressedLeft -= k;
      room -= k;
      stream->inputAvailable -= k;
      stream->inputNext += k;
      out += k;
      delivered += k;
    } else {
      z_stream& inflater = stream->inflater;
      inflater.next_in = const_cast<Bytef*>(stream->inputNext);
      inflater.avail_in = stream->inputAvailable;
      inflater.next_out = out;
      inflater.avail_out = room;
      const uLong totalBefore = inflater.total_out;
      const int result = inflate(&inflater, Z_SYNC_FLUSH);
      const std::uint32_t produced = static_cast<std::uint32_t>(inflater.total_out - totalBefore);
      stream->inputNext = inflater.next_in;
      stream->inputAvailable = inflater.avail_in;
      stream->crc = static_cast<std::uint32_t>(crc32(stream->crc, out, produced));
      stream->uncompressedLeft -= produced;
      room -= produced;
      out += produced;
      delivered += produced;
      if (result == Z_STREAM_END) return {delivered, EntryReadStatus::ok};
      if (result == Z_MEM_ERROR) return {0, EntryReadStatus::noMemory};
      // Z_NEED_DICT, which a raw stream cannot ask for, is damage too.
      if (result != Z_OK) return {0, EntryReadStatus::badData};
    }
  }
  return {delivered, EntryReadStatus::ok};
}

int TZipReader::closeEntry() {
  if (!activeEntry) return zipBadParameter;
  TEntryDecryption* decryption = &activeEntry->decryption;
  int verdict = activeEntry->uncompressedLeft == 0 && activeEntry->crc != activeEntry->expectedCrc &&
                        decryption->checkCrc
                    ? zipCrcMismatch
                    : zipOk;
  if (decryption->kind == TEntryDecryption::Kind::aes) {
    // Whatever stopped the read, the code covers the whole ciphertext: a
    // change anywhere in it is told as such, not as damage found later.
    const std::uint32_t restPos = activeEntry->dataPos + bytesBefore;
    const std::uint32_t rest = activeEntry->compressedLeft;
    std::uint8_t digest[platform::HmacSha1::digestSize];
    if (restPos > file->size || rest > file->size - restPos || !decryption->mac.add(file->base + restPos, rest) ||
        !decryption->mac.finish(digest) ||
        std::memcmp(digest, decryption->storedCode, sizeof decryption->storedCode) != 0) {
      verdict = zipAuthenticationFailed;
    }
  }
  if (activeEntry->inflaterReady) inflateEnd(&activeEntry->inflater);
  activeEntry.reset();
  return verdict;
}

void prepareInflateForThreads() {
  // One final block of fixed codes holding only its end code.
  static const std::uint8_t fixedBlock[] = {0x03, 0x00};
  std::uint8_t out[1];
  z_stream inflater{};
  if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return;
  inflater.next_in = const_cast<std::uint8_t*>(fixedBlock);
  inflater.avail_in = sizeof fixedBlock;
  inflater.next_out = out;
  inflater.avail_out = sizeof out;
  inflate(&inflater, Z_FINISH);
  inflateEnd(&inflater);
}
