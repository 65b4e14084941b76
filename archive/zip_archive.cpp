#include "archive/zip_archive.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/entry_name.h"
#include "archive/zip_reader.h"
#include "common/little_endian.h"
#include "common/paths.h"
#include "platform/platform.h"
#include "platform/zone_identifier.h"

using failure::Reason;

struct TZipArchive {
  std::unique_ptr<TZipReader> reader;
  TZipItem cachedItem;
  std::int32_t cachedIndex = -1;
  std::uint32_t cachedPlace = 0;
  std::uint32_t cachedDataOffset = 0;
  // The last target folder seen to exist: entries of one folder follow each
  // other, and one look serves them all.
  std::string knownFolder;
  // The folder current when the archive was opened, with a backslash; empty
  // when it could not be had, and then relative targets cannot be resolved.
  std::string rootFolder;
};

namespace {

// Bytes written at a time: one system call for every 64 KB of a large file.
constexpr std::uint32_t transferSize = 65536;
constexpr std::uint16_t dosEpochDate = (1 << 5) | 1;  // 1980-01-01

using paths::isSeparator;

// Sets the reason of a failure for the caller who asked for one.
ZipResult fail(ZipResult result, Reason reason, Reason* why) {
  if (why != nullptr) *why = reason;
  return result;
}

// Walks the reader's cursor to entry `index`, or puts it there at once when
// the place of its record is known.
bool walkTo(TZipReader& reader, std::int32_t index, std::int64_t place = -1) {
  const std::uint32_t target = static_cast<std::uint32_t>(index);
  if (place >= 0) return reader.goTo(target, static_cast<std::uint32_t>(place)) == zipOk;
  if (target < reader.entryNumber && reader.firstEntry() != zipOk) return false;
  while (reader.entryNumber < target) {
    if (reader.nextEntry() != zipOk) return false;
  }
  return true;
}

// The path a target names, relative ones counted from the root folder.
Reason resolveTarget(const TZipArchive& archive, const std::string& target, std::string& resolved) {
  if (platform::isAbsolutePath(target)) {
    resolved = target;
  } else if (archive.rootFolder.empty()) {
    return Reason::cannotCreate;
  } else {
    resolved = archive.rootFolder + target;
  }
  return platform::pathTooLong(resolved) ? Reason::pathTooLong : Reason::none;
}

// A target checked once, before anything is made for it.
struct Target {
  std::string path;      // as given; a folder's without trailing separators
  std::string resolved;  // relative ones counted from the root folder
  // Its folder may be created here: it is relative and takes no step up.
  // An absolute folder is the caller's to create.
  bool foldersMade = false;
};

// Why entry `item` may not go to `given`: a folder entry whose own name is
// unsafe (its target may have been made of it), a file name the system
// cannot hold, a path it cannot reach. An empty folder target is the root
// folder itself, and needs nothing.
Reason checkTarget(const TZipArchive& archive, const TZipItem& item, const char* given, Target& target) {
  const bool folder = (item.attributes & platform::attributeFolder) != 0;
  if (folder) {
    const Reason unsafe = paths::entryNameProblem(item.name, platform::nameRules);
    if (unsafe != Reason::none) return unsafe;
  }
  target.path = given;
  while (folder && !target.path.empty() && isSeparator(target.path.back())) target.path.pop_back();
  if (folder && target.path.empty()) return Reason::none;
  const Reason unreachable = resolveTarget(archive, target.path, target.resolved);
  if (unreachable != Reason::none) return unreachable;
  if (!folder && paths::entryNameProblem(paths::fileNamePart(target.path), platform::nameRules) == Reason::nameTooLong) {
    return Reason::nameTooLong;
  }
  const std::string parent = folder ? target.path : paths::folderPart(target.path);
  target.foldersMade = !parent.empty() && !archive.rootFolder.empty() && !platform::isAbsolutePath(parent) &&
                       paths::leadsOutside(parent) == Reason::none;
  return Reason::none;
}

// Creates the missing levels of a checked target's folder.
void createTargetFolder(TZipArchive& archive, const std::string& folder) {
  // Entries of one folder follow each other: one look saves a creation
  // attempt for every level of the path.
  if (folder == archive.knownFolder) return;
  platform::createFolderPath(archive.rootFolder + folder);
  archive.knownFolder = folder;
}

ZipResult extractFolder(TZipArchive& archive, const Target& target, Reason* why) {
  if (target.path.empty()) return resultOk;  // the root folder itself
  if (target.foldersMade) createTargetFolder(archive, target.path);
  if (platform::pathKind(target.resolved) == platform::PathKind::folder) return resultOk;
  return fail(resultCannotCreate, Reason::cannotCreate, why);
}

// How copying an entry's bytes ended.
enum class CopyOutcome {
  complete,     // every byte read and written, the CRC-32 matched
  readFailed,   // the entry's data could not be read or inflated
  writeFailed,  // the file did not take the bytes
  damaged,      // the data ended early or does not match its CRC-32
};

// Opens the current entry: why it cannot be read, none when it is open.
Reason openEntry(TZipReader& reader, const std::string* password) {
  switch (reader.openEntry(password)) {
    case zipOk: return Reason::none;
    case zipPasswordNeeded: return Reason::passwordNeeded;
    case zipWrongPassword: return Reason::wrongPassword;
    default: return Reason::damagedHeader;
  }
}

// Reads the entry `opened` to its end, writing its bytes to `file` when
// there is one, and closes it; `reason` says why it stopped short.
CopyOutcome copyEntry(TZipReader& reader, Reason opened, platform::OutputFile* file, Reason& reason) {
  if (opened != Reason::none) {
    reason = opened;
    return CopyOutcome::readFailed;
  }
  std::uint8_t buffer[transferSize];
  CopyOutcome outcome = CopyOutcome::complete;
  for (;;) {
    const EntryRead read = reader.readEntry(buffer, transferSize);
    if (read.status != EntryReadStatus::ok) {
      outcome = CopyOutcome::readFailed;
      reason = Reason::damagedData;
      break;
    }
    if (read.count == 0) break;
    if (file != nullptr && !file->write(buffer, read.count)) {
      outcome = CopyOutcome::writeFailed;
      reason = file->failure();
      break;
    }
  }
  // Data that ends before its recorded size, or bytes that do not match the
  // recorded CRC-32, make a damaged file: never a success.
  const bool whole = reader.activeEntry && reader.activeEntry->uncompressedLeft == 0;
  const int verdict = reader.closeEntry();
  if (verdict == zipAuthenticationFailed) {
    // Whatever else went wrong, the bytes are not those the sender
    // encrypted.
    outcome = CopyOutcome::damaged;
    reason = Reason::authenticationFailed;
  } else if (outcome == CopyOutcome::complete && (!whole || verdict != zipOk)) {
    outcome = CopyOutcome::damaged;
    reason = !whole ? Reason::dataEndsEarly : Reason::crcMismatch;
  }
  return outcome;
}

ZipResult extractFile(TZipArchive& archive, const TZipItem& item, const Target& target,
                      const TUnzipOptions& options, Reason* why, bool* kept) {
  const std::string& resolved = target.resolved;
  if (target.foldersMade && !options.folderMade) {
    std::string folder = paths::folderPart(target.path);
    folder.pop_back();
    createTargetFolder(archive, folder);
  }

  // A missing or wrong password fails the entry before anything is made.
  const Reason opened = openEntry(*archive.reader, options.password);
  if (opened == Reason::passwordNeeded || opened == Reason::wrongPassword) {
    archive.reader->closeEntry();
    return fail(resultCorrupt, opened, why);
  }

  // A target nothing stands at is created under its own name, and removed
  // if the entry fails. Where something stands, the entry is written beside
  // it and put in its place only once complete and checked, so a failure
  // never damages a file already there.
  const std::uint32_t attributes = options.normalAttributes ? platform::attributeNormal : item.attributes;
  platform::OutputFile file;
  bool replacing = false;
  // Decrypted bytes are trusted only once the whole entry is checked: they
  // are written beside the target, whose name, made empty here, is held
  // until then.
  bool placeholder = false;
  if (!file.create(resolved, attributes)) {
    if (!file.alreadyThere()) return fail(resultCannotCreate, file.failure(), why);
    const platform::PathKind existing = platform::pathKind(resolved);
    const bool isFile = existing == platform::PathKind::file || existing == platform::PathKind::readOnlyFile;
    if (isFile && options.keepExisting) {
      if (kept != nullptr) *kept = true;
      return resultOk;
    }
    // A read-only file, a folder or a device stays as it is.
    if (existing == platform::PathKind::readOnlyFile) return fail(resultCannotCreate, Reason::readOnlyTarget, why);
    if (!isFile) return fail(resultCannotCreate, Reason::folderInTheWay, why);
    if (!file.createUnique(paths::folderPart(resolved), attributes)) {
      return fail(resultCannotCreate, file.failure(), why);
    }
    replacing = true;
  } else if (!file.isDiskFile()) {
    // A device under a plain file's name (NUL on Windows) takes bytes and
    // stores none.
    file.close();
    return fail(resultCannotCreate, Reason::folderInTheWay, why);
  } else if (item.encrypted) {
    file.close();
    placeholder = replacing = true;
    if (!file.createUnique(paths::folderPart(resolved), attributes)) {
      platform::deleteFile(resolved);
      return fail(resultCannotCreate, file.failure(), why);
    }
  }
  const std::string written = file.path();

  // Data that cannot be read while extracting is reported as a write
  // failure, the code callers have always had for it.
  Reason reason = Reason::none;
  const CopyOutcome copied = copyEntry(*archive.reader, opened, &file, reason);
  ZipResult result = copied == CopyOutcome::complete ? resultOk
                     : copied == CopyOutcome::damaged ? resultCorrupt
                                                      : resultWriteFailed;
  // The zone goes on before the times: writing a stream is a change to the
  // file, and would give it this moment as its time.
  const bool zoned = result == resultOk && options.zone != nullptr && !options.zone->empty() &&
                     platform::writeZoneIdentifier(written, *options.zone);
  if (result == resultOk) file.setTimesAndAttributes(item.creationTime, item.accessTime, item.writeTime);
  if (!file.close() && result == resultOk) {
    result = resultWriteFailed;
    reason = file.failure();
  }
  if (result == resultOk && replacing) {
    if (platform::replaceFile(written, resolved)) {
      if (zoned) platform::followZoneIdentifier(written, resolved);
    } else {
      result = resultCannotCreate;
      reason = Reason::cannotReplace;
    }
  }
  if (result != resultOk) {
    // A read-only file cannot be deleted on Windows.
    if (result == resultCannotCreate) platform::setFileAttributes(written, platform::attributeNormal);
    platform::deleteFile(written);
    if (placeholder) platform::deleteFile(resolved);
  }
  return fail(result, reason, why);
}

}  // namespace

const char* resultDescription(ZipResult result) {
  switch (result) {
    case resultOk: return "Success";
    case resultCannotCreate: return "Couldn't create/open file";
    case resultWriteFailed: return "Error writing to file";
    case resultNotFound: return "File not found in the zipfile";
    case resultCorrupt: return "Zipfile is corrupt or not a zipfile";
    case resultReadFailed: return "Error reading file";
    case resultBadArguments: return "Caller: faulty arguments";
    default: return "";
  }
}

std::uint32_t attributesFromExternal(std::uint32_t x) {
  std::uint32_t attributes = platform::attributeNormal;
  if (x & 0x40000010) attributes |= platform::attributeFolder;
  if (x & 0x20) attributes |= platform::attributeArchive;
  if (x & 0x02) attributes |= platform::attributeHidden;
  // Read-only unless bit 27 is set, or whenever the DOS read-only bit is.
  // Bit 27 is 0 in Windows archives and is the set-user-id bit of a Unix
  // mode, so most entries come out read-only; the extraction commands clear
  // the attributes of what they write.
  if (!(x & 0x08000000) || (x & 0x01)) attributes |= platform::attributeReadOnly;
  if (x & 0x04) attributes |= platform::attributeSystem;
  return attributes;
}

void applyExtendedTimestamp(const std::uint8_t* extra, std::uint32_t extraSize, TZipItem& item) {
  // Values are read only as far as the extra field holds the block.
  TExtraBlock block;
  if (!findExtraBlock(extra, extraSize, 0x5455, block) || block.size == 0) return;  // "UT"
  const std::uint32_t flags = block.data[0];
  std::uint32_t position = 1;
  std::uint64_t* const targets[3] = {&item.writeTime, &item.accessTime, &item.creationTime};
  for (int bit = 0; bit < 3; ++bit) {
    if (!(flags & (1u << bit))) continue;
    if (block.size - position < 4) break;
    const auto seconds = static_cast<std::int32_t>(little_endian::get32(block.data + position));
    *targets[bit] = platform::unixTimeToFileTime(seconds);
    position += 4;
  }
}

bool applyNtfsTimes(const std::uint8_t* extra, std::uint32_t extraSize, TZipItem& item) {
  // Four reserved bytes, then attributes laid out as the blocks of an extra
  // field are: a 2-byte tag, a 2-byte size, the data.
  TExtraBlock block, times;
  if (!findExtraBlock(extra, extraSize, 0x000A, block) || !block.whole || block.size < 4 ||
      !findExtraBlock(block.data + 4, block.size - 4, 0x0001, times) || !times.whole || times.size < 24) {
    return false;
  }
  std::uint64_t* const targets[3] = {&item.writeTime, &item.accessTime, &item.creationTime};
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t time = little_endian::get64(times.data + 8 * i);
    if (time != 0 && !(time >> 63)) *targets[i] = time;
  }
  return true;
}

TZipArchive* openArchive(const void* block, std::uint32_t size, ZipResult& result) {
  if (block == nullptr && size != 0) {
    result = resultBadArguments;
    return nullptr;
  }
  std::unique_ptr<TZipArchive> archive(new (std::nothrow) TZipArchive);
  std::unique_ptr<TMemoryFile> file(new (std::nothrow) TMemoryFile(block, size));
  if (!archive || !file) {
    result = resultCorrupt;
    return nullptr;
  }
  const std::string current = platform::currentFolder();
  if (!current.empty()) {
    archive->rootFolder = current;
    archive->rootFolder += '\\';
  }
  archive->reader = TZipReader::open(std::move(file));
  if (!archive->reader) {
    result = resultCorrupt;
    return nullptr;
  }
  result = resultOk;
  return archive.release();
}

ZipResult getItem(TZipArchive* handle, std::int32_t index, TZipItem& item, Reason* why) {
  if (handle == nullptr) return resultBadArguments;
  TZipReader& reader = *handle->reader;
  if (index < -1 || static_cast<std::int64_t>(index) >= reader.entryCount) {
    return resultBadArguments;
  }
  if (index != -1 && index == handle->cachedIndex) {
    item = handle->cachedItem;
    return resultOk;
  }
  if (index == -1) {
    item = TZipItem();
    item.index = static_cast<std::int32_t>(reader.entryCount);
    return resultOk;
  }

  if (!walkTo(reader, index)) return resultCorrupt;
  TZipEntryInfo info;
  std::string storedName, centralExtra;
  if (reader.entryName(info, storedName, centralExtra) != zipOk) return resultCorrupt;

  std::uint32_t headerVarSize, extraOffset, extraSize;
  const int local = reader.checkLocalHeader(headerVarSize, extraOffset, extraSize);
  if (local != zipOk) {
    return fail(resultCorrupt, local == zipOverlappingEntry ? Reason::overlappingEntry : Reason::damagedHeader, why);
  }
  // The local extra field is read in place, in the block.
  const std::uint32_t extraPos = extraOffset + reader.bytesBefore;
  if (extraPos > reader.file->size || extraSize > reader.file->size - extraPos) return resultReadFailed;
  const std::uint8_t* const extra = reader.file->base + extraPos;

  TZipItem result;
  const Reason badName = convertEntryName(storedName, info, centralExtra, result.name);
  if (badName != Reason::none) return fail(resultCorrupt, badName, why);
  result.index = static_cast<std::int32_t>(reader.entryNumber);
  result.attributes = attributesFromExternal(info.externalAttributes);
  result.compressedSize = info.compressedSize;
  result.uncompressedSize = info.uncompressedSize;
  result.encrypted = (info.flags & zipFlagEncrypted) != 0;

  // A DOS date is the writer's local time. One that is no calendar date
  // (month 0, 30 February, ...) gives the first instant DOS dates can
  // express, 1980-01-01 00:00:00 local time.
  platform::FileTime time;
  if (!platform::dosDateTimeToFileTime(static_cast<std::uint16_t>(info.dosDateTime >> 16),
                                       static_cast<std::uint16_t>(info.dosDateTime), time)) {
    platform::dosDateTimeToFileTime(dosEpochDate, 0, time);
  }
  result.accessTime = result.creationTime = result.writeTime = time;
  applyExtendedTimestamp(extra, extraSize, result);
  // The NTFS block is exact where the others round or lack the zone; 7-Zip
  // writes it in both headers, others only in the central one.
  if (!applyNtfsTimes(extra, extraSize, result)) {
    applyNtfsTimes(reinterpret_cast<const std::uint8_t*>(centralExtra.data()),
                   static_cast<std::uint32_t>(centralExtra.size()), result);
  }

  item = result;
  handle->cachedItem = result;
  handle->cachedIndex = index;
  handle->cachedPlace = reader.entryRecordPos;
  handle->cachedDataOffset = reader.entryLocalOffset + reader.bytesBefore;
  return resultOk;
}

std::int64_t itemPlace(TZipArchive* handle, std::int32_t index) {
  return handle != nullptr && index >= 0 && index == handle->cachedIndex ? std::int64_t{handle->cachedPlace} : -1;
}

std::int64_t itemDataOffset(TZipArchive* handle, std::int32_t index) {
  return handle != nullptr && index >= 0 && index == handle->cachedIndex ? std::int64_t{handle->cachedDataOffset} : -1;
}

ZipResult findItem(TZipArchive* handle, const char* name, bool ignoreCase, std::int32_t* index,
                   TZipItem* item) {
  if (handle == nullptr || name == nullptr) return resultBadArguments;
  TZipReader& reader = *handle->reader;
  if (reader.locate(name, ignoreCase ? NameCase::foldAscii : NameCase::exact) != zipOk) {
    if (index != nullptr) *index = -1;
    if (item != nullptr) {
      *item = TZipItem();
      item->index = -1;
    }
    return resultNotFound;
  }
  const auto found = static_cast<std::int32_t>(reader.entryNumber);
  if (index != nullptr) *index = found;
  return item != nullptr ? getItem(handle, found, *item) : resultOk;
}

// Puts the cursor on entry `index` and fetches its item record: the common
// start of the calls that read an entry's data.
static ZipResult prepareEntry(TZipArchive* handle, std::int32_t index, TZipItem& item, Reason* why,
                              std::int64_t place = -1) {
  if (handle == nullptr) return resultBadArguments;
  TZipReader& reader = *handle->reader;
  if (index < 0 || static_cast<std::int64_t>(index) >= reader.entryCount) {
    return resultBadArguments;
  }
  if (!walkTo(reader, index, place)) return resultCorrupt;
  return getItem(handle, index, item, why);
}

ZipResult unzipItemWith(TZipArchive* handle, std::int32_t index, const char* path, const TUnzipOptions& options,
                        Reason* why, bool* kept) {
  if (kept != nullptr) *kept = false;
  if (path == nullptr) return resultBadArguments;
  TZipItem item;
  const ZipResult itemResult = prepareEntry(handle, index, item, why, options.place);
  if (itemResult != resultOk) return itemResult;

  Target target;
  const Reason refused = checkTarget(*handle, item, path, target);
  if (refused != Reason::none) return fail(resultCannotCreate, refused, why);
  return (item.attributes & platform::attributeFolder) ? extractFolder(*handle, target, why)
                                                       : extractFile(*handle, item, target, options, why, kept);
}

ZipResult unzipItem(TZipArchive* handle, std::int32_t index, const char* path, Reason* why) {
  return unzipItemWith(handle, index, path, TUnzipOptions(), why, nullptr);
}

ZipResult testItem(TZipArchive* handle, std::int32_t index, Reason* why, const std::string* password) {
  TZipItem item;
  const ZipResult itemResult = prepareEntry(handle, index, item, why);
  if (itemResult != resultOk) return itemResult;
  if (item.attributes & platform::attributeFolder) return resultOk;
  Reason reason = Reason::none;
  // Nothing is written: whatever stops the copy is damage.
  const Reason opened = openEntry(*handle->reader, password);
  const ZipResult result =
      copyEntry(*handle->reader, opened, nullptr, reason) == CopyOutcome::complete ? resultOk : resultCorrupt;
  return fail(result, reason, why);
}

ZipResult closeArchive(TZipArchive* handle) {
  if (handle == nullptr) return resultBadArguments;
  delete handle;
  return resultOk;
}
