// A zip archive (PKWARE's application note, single disk) read in place from a
// block of memory: the end record, a cursor over the central directory,
// lookup by name, the local header check, and the bytes of one entry, stored
// or deflated, with a running CRC-32 judged when the entry is closed.
//
// All positions, offsets and sizes are 32-bit and wrap modulo 2^32, as the
// format's fields do; every read goes through TMemoryFile, which never reads
// outside the block, so a wrapped or damaged offset only makes a read fail.
// Zip64 records (the end record and its locator, the extra field of central
// records and local headers) are read where the 16-bit or 32-bit fields hold
// all ones; their 64-bit values must fit 32 bits, as the block does.
#pragma once

#include <zlib.h>

#include "platform/crypto.h"

#include <cstdint>
#include <memory>
#include <string>

// Status values of the reader's operations.
enum : int {
  zipOk = 0,
  zipIoError = -1,
  zipEndOfList = -100,
  zipBadParameter = -102,
  zipBadArchive = -103,
  zipNoMemory = -104,
  zipCrcMismatch = -105,
  // The entry's local header or data shares bytes with another entry's.
  zipOverlappingEntry = -106,
  // An encrypted entry opened without a password, or with one that its
  // check bytes refuse.
  zipPasswordNeeded = -107,
  zipWrongPassword = -108,
  // The authentication code of an AES entry does not match its data.
  zipAuthenticationFailed = -109,
};

// Where a seek counts from.
enum class SeekOrigin { start, current, end };

// A read cursor over a block of memory the caller owns.
class TMemoryFile {
 public:
  TMemoryFile(const void* base, std::uint32_t size)
      : base(static_cast<const std::uint8_t*>(base)), size(size) {}

  // Copies itemSize × itemCount bytes, or as many as lie between position and
  // the end of the block; answers the number of whole items copied.
  std::uint32_t read(void* dest, std::uint32_t itemSize, std::uint32_t itemCount);
  // Any position may be set, even past the end: only a read can fail.
  void seek(std::uint32_t offset, SeekOrigin origin);
  std::uint32_t tell() const { return position; }

  const std::uint8_t* base;
  std::uint32_t size;
  std::uint32_t position = 0;
};

// Little-endian field readers; on a short read the value is 0 and the status
// zipIoError.
int readByte(TMemoryFile& file, std::uint32_t& value);
int readUInt16(TMemoryFile& file, std::uint32_t& value);
int readUInt32(TMemoryFile& file, std::uint32_t& value);

// The fixed part of a central directory record, in record order; 16-bit
// fields are widened.
struct TZipEntryInfo {
  std::uint32_t versionMadeBy = 0;
  std::uint32_t versionNeeded = 0;
  std::uint32_t flags = 0;
  std::uint32_t method = 0;
  std::uint32_t dosDateTime = 0;  // DOS time in the low half, DOS date in the high half
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t extraLength = 0;
  std::uint32_t commentLength = 0;
  std::uint32_t diskNumberStart = 0;
  std::uint32_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
};

// General purpose flag bits the reader looks at.
enum : std::uint32_t {
  zipFlagEncrypted = 0x0001,
  zipFlagDataDescriptor = 0x0008,
  zipFlagUtf8Name = 0x0800,
};

// How names are compared: byte for byte, or with the ASCII letters a-z
// folded onto A-Z (and nothing else).
enum class NameCase { exact, foldAscii };

// How a read of the open entry ended. Failures deliver nothing.
enum class EntryReadStatus {
  ok,           // `count` bytes delivered; 0 at the end of the entry
  noEntryOpen,  // no entry is open
  readFailed,   // the compressed bytes lie beyond the block
  badData,      // the deflated data is damaged
  noMemory,     // the inflater could not be set up
};
struct EntryRead {
  std::uint32_t count = 0;
  EntryReadStatus status = EntryReadStatus::ok;
};

// WinZip's AES field (0x9901) of an entry stored with method 99.
struct TAesField {
  std::uint32_t version = 0;   // 1 (AE-1: the CRC-32 is kept) or 2 (AE-2: it is 0)
  std::uint32_t keyBytes = 0;  // 16, 24 or 32
  std::uint32_t method = 0;    // how the plain bytes are compressed
};
constexpr std::uint32_t zipMethodAes = 99;
// False when the field is missing or says what no reader knows.
bool readAesField(const std::uint8_t* extra, std::uint32_t extraSize, TAesField& field);

// Undoing an entry's encryption: the zip format's own CRC-based stream
// (ZipCrypto), or AES in counter mode with an HMAC-SHA1 over the
// ciphertext, both from a password.
struct TEntryDecryption {
  enum class Kind { none, zipCrypto, aes } kind = Kind::none;
  std::uint32_t keys[3] = {0, 0, 0};
  platform::AesBlocks cipher;
  platform::HmacSha1 mac;
  std::uint8_t keystream[256];
  std::uint32_t keystreamUsed = sizeof keystream;
  std::uint64_t counter = 0;
  std::uint8_t storedCode[10];
  bool checkCrc = true;  // AE-2 entries carry no CRC-32

  // Decrypts `length` bytes in place; false when the system's cipher fails.
  bool decrypt(std::uint8_t* data, std::uint32_t length);
};

// The state of the entry open for reading.
struct TZipEntryStream {
  static constexpr std::uint32_t inputSize = 16384;

  std::unique_ptr<std::uint8_t[]> input;
  const std::uint8_t* inputNext = nullptr;
  std::uint32_t inputAvailable = 0;
  z_stream inflater{};
  bool inflaterReady = false;
  std::uint32_t dataPos = 0;
  std::uint32_t compressedLeft = 0;
  std::uint32_t uncompressedLeft = 0;
  std::uint32_t crc = 0;
  std::uint32_t expectedCrc = 0;
  std::uint32_t method = 0;
  TEntryDecryption decryption;
};

// One open archive over a TMemoryFile. The members are those of the reader's
// model and are public so that the layer above can read the cursor.
class TZipReader {
 public:
  // A reader positioned on the first entry, or none when the block is not an
  // archive.
  static std::unique_ptr<TZipReader> open(std::unique_ptr<TMemoryFile> file);
  ~TZipReader();

  int close();  // ends the open entry; the destructor does the rest
  int firstEntry();
  int nextEntry();
  // Puts the cursor on entry `number`, whose central record starts at
  // `recordPos` (a position entryRecordPos held on that entry).
  int goTo(std::uint32_t number, std::uint32_t recordPos);
  int entryRecord(TZipEntryInfo* info, char* nameBuffer, std::uint32_t nameBufferSize);
  // The current entry's record, its stored name and its central extra
  // field (as much of it as the block holds), for convertEntryName.
  int entryName(TZipEntryInfo& info, std::string& stored, std::string& centralExtra);
  int locate(const char* name, NameCase nameCase);
  // Checks the local header of the current entry against its central
  // record, name included, and that its header and data do not reach into
  // another entry's (zipOverlappingEntry): a directory whose records all
  // point at one entry would extract it again and again. Of entries that
  // share bytes all but the last one in the block are refused.
  int checkLocalHeader(std::uint32_t& headerVarSize, std::uint32_t& extraOffset,
                       std::uint32_t& extraSize);
  // `password` is needed for an encrypted entry (zipPasswordNeeded without
  // one); a wrong one is told here, before any byte is read
  // (zipWrongPassword), by the check bytes the entry carries: 2 bytes for
  // AES, 1 for ZipCrypto, which then lets 1 wrong password in 256 through,
  // to fail its CRC-32.
  int openEntry(const std::string* password = nullptr);
  EntryRead readEntry(void* dest, std::uint32_t length);
  // zipAuthenticationFailed when an AES entry's data is not what its
  // authentication code was made over (the rest of the ciphertext is read
  // to tell); zipCrcMismatch when the bytes read do not match their CRC-32.
  int closeEntry();

  std::unique_ptr<TMemoryFile> file;
  std::uint32_t entryCount = 0;
  std::uint32_t bytesBefore = 0;
  std::uint32_t centralDirOffset = 0;
  std::uint32_t entryNumber = 0;
  std::uint32_t entryRecordPos = 0;
  bool entryValid = false;
  TZipEntryInfo entry;
  std::uint32_t entryLocalOffset = 0;
  std::unique_ptr<TZipEntryStream> activeEntry;

 private:
  TZipReader() = default;
  // Marks, by entry number, the entries whose local header and data reach
  // into another's; done once, on the first local header check.
  void findOverlaps();
  bool overlaps(std::uint32_t number) const;

  bool overlapsFound = false;
  bool overlapsUnknown = false;  // no memory to find them: every entry is suspect
  std::unique_ptr<std::uint8_t[]> overlapping;  // one bit per entry walked
  std::uint32_t overlapEntries = 0;             // how many entries the bits cover

  int startDecryption(TZipEntryStream& stream, const std::string& password, const std::uint8_t* extra,
                      std::uint32_t extraSize);
  int readCentralRecord(std::uint32_t recordPos, TZipEntryInfo* info, std::uint32_t* localOffset,
                        char* nameBuffer, std::uint32_t nameBufferSize);
};

// One block of an extra field, as far as the field holds it.
struct TExtraBlock {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  bool whole = false;  // false: its stated size runs past the field's end
};

// The first block with `id` in an extra field (2-byte id, 2-byte size,
// data, one after the other). A block whose stated size runs past the
// field's end ends the walk: it is given cut short, and nothing can be told
// after it. False when no block has that id.
bool findExtraBlock(const std::uint8_t* extra, std::uint32_t extraSize, std::uint32_t id, TExtraBlock& block);

// Block position of the end of central directory record, 0 when not found.
std::uint32_t findEndRecord(TMemoryFile& file);

// Order of two names, compared as `nameCase` says. Answers 0 when equal.
int compareNames(const char* a, const char* b, NameCase nameCase);
