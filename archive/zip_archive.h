// Archive handles: the interface through which the engine lists and
// extracts the zip archive held in a memory block. Every operation answers a
// result code; none throws, shows anything or keeps a last-error state.
//
// The archive layer, by file: zip_reader.h (the format, read in place),
// zip_archive.h (these handles), entry_name.h (stored names to ANSI names).
// Little-endian fields are read through common/little_endian.h.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure_reason.h"

// Result codes. Multiples of 0x100 below 0x10000 are failures met while
// working; 0x10000 is a fault of the caller.
using ZipResult = std::uint32_t;
enum : ZipResult {
  resultOk = 0,
  resultCannotCreate = 0x200,
  resultWriteFailed = 0x400,
  resultNotFound = 0x500,
  resultCorrupt = 0x700,
  resultReadFailed = 0x800,
  resultBadArguments = 0x10000,
};

// The text that names a result code ("Success", ...); empty for other values.
const char* resultDescription(ZipResult result);

// The item record of one entry.
struct TZipItem {
  std::int32_t index = 0;           // the entry's number; in the count answer, the count
  std::string name;                 // UTF-8 (entry_name.h), separators as stored
  std::uint32_t attributes = 0;     // Windows file attribute bits
  std::uint64_t accessTime = 0;     // Windows file times (UTC)
  std::uint64_t creationTime = 0;
  std::uint64_t writeTime = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  bool encrypted = false;           // extracted only with a password
};

struct TZipArchive;  // what a handle designates; null stands for no handle

// Opens the archive whose bytes (a whole zip file) lie at `block`. The block
// stays the caller's and must outlive the handle. No handle and
// resultCorrupt when the block is not an archive.
TZipArchive* openArchive(const void* block, std::uint32_t size, ZipResult& result);

// Index -1 asks for the count (in item.index); 0 to count - 1 for an entry.
// `why`, when given, receives the reason of a failure (failure_reason.h).
ZipResult getItem(TZipArchive* handle, std::int32_t index, TZipItem& item, failure::Reason* why = nullptr);

// Finds an entry by its converted name; `index` and `item` may be null.
ZipResult findItem(TZipArchive* handle, const char* name, bool ignoreCase, std::int32_t* index,
                   TZipItem* item);

// Extracts entry `index` to the file `path` (for a folder entry: creates the
// folder `path`). A relative path counts from the folder that was current
// when the archive was opened. The file appears at `path` only once it is
// complete and its CRC-32 matched; on any failure a file already there stays
// as it was. A name that paths::entryNameProblem refuses is not written.
ZipResult unzipItem(TZipArchive* handle, std::int32_t index, const char* path, failure::Reason* why = nullptr);

// How unzipItemWith extracts, beyond unzipItem.
struct TUnzipOptions {
  // Where the entry lies (itemPlace of another handle on the same block), so
  // that this handle reaches it without walking the directory.
  std::int64_t place = -1;
  // A file already at the target (read-only or not) stays as it is, and
  // `kept` says so; otherwise it is replaced as unzipItem replaces it.
  bool keepExisting = false;
  // The file is left normal: not read-only, hidden or system, whatever the
  // entry's attributes say.
  bool normalAttributes = false;
  // The caller made the target's folder: none is looked for or created.
  bool folderMade = false;
  // The zone (platform/zone_identifier.h) every file written is given,
  // before its times are set; none when null or empty. A file system that
  // takes none does not fail the entry.
  const std::string* zone = nullptr;
  // For an encrypted entry; without it the entry fails (passwordNeeded). A
  // wrong one fails it before anything is written; bytes that fail their
  // authentication never appear under the target's name.
  const std::string* password = nullptr;
};
ZipResult unzipItemWith(TZipArchive* handle, std::int32_t index, const char* path, const TUnzipOptions& options,
                        failure::Reason* why, bool* kept);

// Where the entry getItem read last lies: its place for TUnzipOptions, and
// the offset in the block where its local header and then its data start.
// -1 for an index getItem did not read last.
std::int64_t itemPlace(TZipArchive* handle, std::int32_t index);
std::int64_t itemDataOffset(TZipArchive* handle, std::int32_t index);

// Reads entry `index` to its end and checks its CRC-32, writing nothing:
// resultOk, or resultCorrupt for data that cannot be read, ends early or does
// not match. Folder entries have nothing to check.
ZipResult testItem(TZipArchive* handle, std::int32_t index, failure::Reason* why = nullptr,
                   const std::string* password = nullptr);

ZipResult closeArchive(TZipArchive* handle);

// Attribute bits of an entry from its external attributes (Unix mode in the
// upper half, DOS attributes in the lower).
std::uint32_t attributesFromExternal(std::uint32_t externalAttributes);

// Scans a local extra field for the first Info-ZIP extended timestamp block
// ("UT") and replaces the times it carries.
void applyExtendedTimestamp(const std::uint8_t* extra, std::uint32_t extraSize, TZipItem& item);

// Scans an extra field for the NTFS block (0x000a) and replaces the times
// its attribute 1 carries (write, access, creation: exact, in UTC). A zero
// time, or one past what Windows takes (top bit set), stays as it was.
// True when the block had its times.
bool applyNtfsTimes(const std::uint8_t* extra, std::uint32_t extraSize, TZipItem& item);

// Makes inflate ready for several threads at once. The engine's zlib builds
// its fixed-code tables on their first use (BUILDFIXED: 2 KB less in every
// program made) without a lock, so they are built here, by one thread,
// before a second one may inflate. Harmless, and cheap, with any zlib.
void prepareInflateForThreads();
