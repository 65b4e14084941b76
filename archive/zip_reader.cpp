#include "archive/zip_reader.h"

#include <cstring>
#include <new>

#include "archive/entry_name.h"

namespace {

constexpr std::uint32_t centralRecordSignature = 0x02014b50;
constexpr std::uint32_t localHeaderSignature = 0x04034b50;
constexpr std::uint32_t centralRecordFixedSize = 46;
constexpr std::uint32_t localHeaderFixedSize = 30;
constexpr std::uint32_t endRecordSearchLimit = 65535;
constexpr std::uint32_t endRecordSearchStep = 1024;
constexpr std::uint32_t locateNameLimit = 256;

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

int TMemoryFile::seek(std::uint32_t offset, int origin) {
  switch (origin) {
    case 0: position = offset; break;
    case 1: position += offset; break;
    case 2: position = size + offset; break;
    default: break;
  }
  return 0;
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
  value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
  return zipOk;
}

int readUInt32(TMemoryFile& file, std::uint32_t& value) {
  std::uint8_t bytes[4];
  if (file.read(bytes, 4, 1) != 1) {
    value = 0;
    return zipIoError;
  }
  value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return zipOk;
}

// --- Finding the archive ---------------------------------------------------

std::uint32_t findEndRecord(TMemoryFile& file) {
  if (file.seek(0, 2) != 0) return 0;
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
    if (file.seek(readPos, 0) != 0 || file.read(buffer, readSize, 1) != 1) break;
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

std::unique_ptr<TZipReader> TZipReader::open(std::unique_ptr<TMemoryFile> file) {
  if (!file) return nullptr;
  const std::uint32_t endPos = findEndRecord(*file);
  int status = endPos == 0 ? zipIoError : zipOk;

  std::uint32_t signature, thisDisk, centralDirDisk, entriesOnDisk, totalEntries;
  if (file->seek(endPos, 0) != 0) status = zipIoError;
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
  noteMismatch(status, endPos < centralDirOffset + centralDirSize);
  if (status != zipOk) return nullptr;

  std::unique_ptr<TZipReader> reader(new (std::nothrow) TZipReader);
  if (!reader) return nullptr;
  reader->file = std::move(file);
  reader->entryCount = entriesOnDisk;
  reader->centralDirOffset = centralDirOffset;
  reader->bytesBefore = endPos - (centralDirOffset + centralDirSize);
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
  if (file->seek(recordPos + bytesBefore, 0) != 0) return zipIoError;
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

int TZipReader::entryRecord(TZipEntryInfo* info, char* nameBuffer,
                            std::uint32_t nameBufferSize) {
  return readCentralRecord(entryRecordPos, info, nullptr, nameBuffer, nameBufferSize);
}

int compareNames(const char* a, const char* b, int caseMode) {
  auto fold = [caseMode](unsigned char c) -> unsigned char {
    return caseMode != 1 && c >= 0x61 && c <= 0x7A ? static_cast<unsigned char>(c - 0x20) : c;
  };
  for (;; ++a, ++b) {
    const unsigned char left = fold(static_cast<unsigned char>(*a));
    const unsigned char right = fold(static_cast<unsigned char>(*b));
    if (left != right) return left < right ? -1 : 1;
    if (left == 0) return 0;
  }
}

int TZipReader::locate(const char* name, int caseMode) {
  if (name == nullptr || std::strlen(name) >= locateNameLimit) return zipBadParameter;
  // The search starts again from the first entry, so a current entry that
  // could not be read (after a walk stopped at a damaged record) is no
  // reason to refuse it.

  const std::uint32_t savedNumber = entryNumber;
  const std::uint32_t savedRecordPos = entryRecordPos;
  const TZipEntryInfo savedEntry = entry;
  const std::uint32_t savedLocalOffset = entryLocalOffset;
  const bool savedValid = entryValid;

  int status = firstEntry();
  while (status == zipOk) {
    char stored[locateNameLimit];
    TZipEntryInfo info;
    status = entryRecord(&info, stored, sizeof stored);
    if (status != zipOk) break;
    std::string converted;
    if (info.nameLength < locateNameLimit &&
        convertEntryName(std::string(stored, info.nameLength), info.flags, converted) &&
        compareNames(converted.c_str(), name, caseMode) == 0) {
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

int TZipReader::checkLocalHeader(std::uint32_t& headerVarSize, std::uint32_t& extraOffset,
                                 std::uint32_t& extraSize) {
  headerVarSize = 0;
  extraOffset = 0;
  extraSize = 0;
  if (file->seek(entryLocalOffset + bytesBefore, 0) != 0) return zipIoError;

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
  noteMismatch(status, entry.method != 0 && entry.method != 8);
  noteRead(status, readUInt32(*file, dosDateTime));
  noteRead(status, readUInt32(*file, crc));
  noteRead(status, readUInt32(*file, compressedSize));
  noteRead(status, readUInt32(*file, uncompressedSize));
  // With a data descriptor the local header may hold zeros: the values follow
  // the data, and the central record has them.
  if (!(localFlags & zipFlagDataDescriptor)) {
    noteMismatch(status, crc != entry.crc || compressedSize != entry.compressedSize ||
                             uncompressedSize != entry.uncompressedSize);
  }
  noteRead(status, readUInt16(*file, nameLength));
  noteMismatch(status, nameLength != entry.nameLength);
  noteRead(status, readUInt16(*file, extraLength));

  headerVarSize = nameLength + extraLength;
  extraOffset = entryLocalOffset + localHeaderFixedSize + nameLength;
  extraSize = extraLength;
  return status;
}

int TZipReader::openEntry() {
  if (!entryValid) return zipBadParameter;
  if (activeEntry) closeEntry();

  std::uint32_t headerVarSize, extraOffset, extraSize;
  if (checkLocalHeader(headerVarSize, extraOffset, extraSize) != zipOk) return zipBadArchive;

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
  if (stream->method == 8) {
    stream->inflater.zalloc = Z_NULL;
    stream->inflater.zfree = Z_NULL;
    stream->inflater.opaque = Z_NULL;
    stream->inflater.next_in = Z_NULL;
    stream->inflater.avail_in = 0;
    stream->inflaterReady = inflateInit2(&stream->inflater, -MAX_WBITS) == Z_OK;
  }
  activeEntry = std::move(stream);
  return zipOk;
}

int TZipReader::readEntry(void* dest, std::uint32_t length) {
  TZipEntryStream* stream = activeEntry.get();
  if (stream == nullptr) return zipBadParameter;
  if (length == 0) return 0;
  // An inflater that could not be set up must fail the first read rather
  // than be used.
  if (stream->method == 8 && !stream->inflaterReady) return Z_MEM_ERROR;

  std::uint8_t* out = static_cast<std::uint8_t*>(dest);
  std::uint32_t room = length < stream->uncompressedLeft ? length : stream->uncompressedLeft;
  // The count is returned as an int: keep a single call below 2 GiB.
  if (room > 0x40000000) room = 0x40000000;
  std::uint32_t delivered = 0;

  while (room > 0) {
    if (stream->inputAvailable == 0 && stream->compressedLeft > 0) {
      const std::uint32_t n = stream->compressedLeft < TZipEntryStream::inputSize
                                  ? stream->compressedLeft
                                  : TZipEntryStream::inputSize;
      if (file->seek(stream->dataPos + bytesBefore, 0) != 0 ||
          file->read(stream->input.get(), n, 1) != 1) {
        return zipIoError;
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
      if (result == Z_STREAM_END) return static_cast<int>(delivered);
      if (result != Z_OK) {
        // zlib's codes are negative but for Z_NEED_DICT, which a raw stream
        // cannot ask for; never let a positive code pass for a byte count.
        return result < 0 ? result : Z_DATA_ERROR;
      }
    }
  }
  return static_cast<int>(delivered);
}

int TZipReader::closeEntry() {
  if (!activeEntry) return zipBadParameter;
  const int verdict =
      activeEntry->uncompressedLeft == 0 && activeEntry->crc != activeEntry->expectedCrc
          ? zipCrcMismatch
          : zipOk;
  if (activeEntry->inflaterReady) inflateEnd(&activeEntry->inflater);
  activeEntry.reset();
  return verdict;
}
