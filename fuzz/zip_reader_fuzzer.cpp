// libFuzzer target: every input is taken as a whole zip file held in memory
// and driven through both layers of the engine, the raw reader
// (TZipReader over a TMemoryFile) and the archive handles above it, which
// also extract into a private scratch folder.
//
// Beyond what the sanitizers see, the target aborts when the two layers
// disagree or a handle breaks its promises: an extracted file whose size or
// CRC-32 differs from its record, a failed extraction that leaves a file or
// a temporary behind or alters a file already there, a lookup by name that
// misses an entry or lands on another name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "common/paths.h"
#include "archive/zip_reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

// Caps that keep one input fast: an archive may claim 65535 entries and a
// few kilobytes of deflate can claim gigabytes.
constexpr std::int32_t handleEntryLimit = 64;
constexpr std::uint32_t readerEntryLimit = 1024;
constexpr std::uint64_t handleByteBudget = 8u << 20;
constexpr std::uint64_t readerByteBudget = 4u << 20;
// Deflate cannot expand beyond about 1032:1; a stored entry yields no more
// than it holds.
constexpr std::uint64_t inflateRatioBound = 1032;

std::string scratchFolder;
// libFuzzer resolves the paths it was given against the folder it started
// in, so the target returns there after every input.
int startFolder = -1;

using fuzz_support::tolerated;

[[noreturn]] void broken(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  fuzz_support::report("zip_reader_fuzzer", format, args);
  va_end(args);
  std::abort();
}

// The most bytes reading an entry can produce, whatever its records claim.
std::uint64_t outputBound(std::uint32_t compressedSize, std::uint32_t uncompressedSize,
                          std::uint32_t blockSize) {
  const std::uint64_t readable = std::min(compressedSize, blockSize);
  return std::min<std::uint64_t>(uncompressedSize, readable * inflateRatioBound + 1024);
}

// Removes everything below `path`, noting whether an engine temporary
// (~svkXXXXXX.tmp) was among it.
void clearFolder(const std::string& path, bool& sawTemporary) {
  chmod(path.c_str(), 0700);
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    if (name.size() == 14 && name.compare(0, 4, "~svk") == 0 &&
        name.compare(10, 4, ".tmp") == 0) {
      sawTemporary = true;
    }
    const std::string full = path + "/" + name;
    struct stat status;
    if (lstat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      clearFolder(full, sawTemporary);
      rmdir(full.c_str());
    } else {
      unlink(full.c_str());
    }
  }
}

void removeScratch() {
  if (scratchFolder.empty()) return;
  bool ignored = false;
  clearFolder(scratchFolder, ignored);
  if (chdir("/") == 0) rmdir(scratchFolder.c_str());
}

// A name the target may extract under its own name without writing outside
// the scratch folder; deliberately stricter than the engine's own test.
bool isContainedName(const char* name) {
  if (name[0] == '\0' || name[0] == '/' || name[0] == '\\') return false;
  if (std::strchr(name, ':') != nullptr) return false;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '\0' || *p == '/' || *p == '\\') {
      const std::size_t length = static_cast<std::size_t>(p - component);
      if (length >= 2 && std::strspn(component, ".") >= 2 && std::strspn(component, ".") == length) {
        return false;
      }
      if (*p == '\0') return true;
      component = p + 1;
    }
  }
}

std::string nativePath(const char* relative) {
  std::string path = scratchFolder + "/" + relative;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

struct FileFacts {
  bool exists = false;
  bool isFolder = false;
  bool isFile = false;
  ino_t inode = 0;
  off_t size = 0;
  std::uint32_t crc = 0;
};

FileFacts inspect(const std::string& path, bool withCrc) {
  FileFacts facts;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return facts;
  facts.exists = true;
  facts.isFolder = S_ISDIR(status.st_mode);
  facts.isFile = S_ISREG(status.st_mode);
  facts.inode = status.st_ino;
  facts.size = status.st_size;
  if (withCrc && facts.isFile) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) broken("cannot read back %s", path.c_str());
    std::vector<std::uint8_t> buffer(65536);
    uLong crc = crc32(0, Z_NULL, 0);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
      crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    }
    std::fclose(file);
    facts.crc = static_cast<std::uint32_t>(crc);
  }
  return facts;
}

bool sameIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// What the raw reader learnt about one entry, for the handles to agree with.
struct EntryFacts {
  TZipEntryInfo info;
  bool dataRead = false;  // read to the end within the budget
  bool dataGood = false;  // complete, no error, CRC-32 matched
};

// Reads the reader's current entry with buffers of awkward sizes, each
// allocated to its exact size so that an overrun is caught.
void readCurrentEntry(TZipReader& reader, EntryFacts& facts) {
  static const std::uint32_t lengths[] = {1, 3, 7, 64, 509, 4093, 16385, 65521};
  const TZipEntryInfo& info = reader.entry;

  if (reader.openEntry() != zipOk) {
    if (reader.activeEntry) broken("openEntry failed but left an entry open");
    std::uint8_t byte;
    if (reader.readEntry(&byte, 1).status != EntryReadStatus::noEntryOpen) broken("readEntry without an open entry");
    if (reader.closeEntry() != zipBadParameter) broken("closeEntry without an open entry");
    facts.dataRead = true;
    return;
  }
  // A second open discards the first, half-read one.
  {
    std::vector<std::uint8_t> first(5);
    const EntryRead read = reader.readEntry(first.data(), 5);
    if (read.count > 5) broken("readEntry answered %u for a 5-byte buffer", read.count);
    if (reader.openEntry() != zipOk) broken("reopening an entry that opened failed");
  }
  const EntryRead none = reader.readEntry(nullptr, 0);
  if (none.count != 0 || none.status != EntryReadStatus::ok) broken("readEntry of 0 bytes did not answer 0");

  uLong crc = crc32(0, Z_NULL, 0);
  std::uint64_t total = 0;
  EntryRead read;
  for (std::size_t call = 0;; ++call) {
    const std::uint32_t length = lengths[call % (sizeof lengths / sizeof lengths[0])];
    std::vector<std::uint8_t> buffer(length);
    read = reader.readEntry(buffer.data(), length);
    if (read.status != EntryReadStatus::ok) {
      if (read.count != 0) broken("a failed readEntry delivered %u bytes", read.count);
      break;
    }
    if (read.count == 0) break;
    if (read.count > length) broken("readEntry overfilled: %u > %u", read.count, length);
    crc = crc32(crc, buffer.data(), static_cast<uInt>(read.count));
    total += read.count;
    if (total > info.uncompressedSize) {
      broken("entry %u delivered more than its recorded size %u", reader.entryNumber,
             info.uncompressedSize);
    }
  }
  const int verdict = reader.closeEntry();
  if (reader.activeEntry) broken("closeEntry left the entry open");
  const bool ended = read.status == EntryReadStatus::ok && read.count == 0;
  if (ended && total == info.uncompressedSize) {
    const int expected = static_cast<std::uint32_t>(crc) == info.crc ? zipOk : zipCrcMismatch;
    if (verdict != expected) {
      broken("entry %u: closeEntry answered %d, the bytes delivered call for %d",
             reader.entryNumber, verdict, expected);
    }
  }
  facts.dataRead = true;
  facts.dataGood = ended && total == info.uncompressedSize && verdict == zipOk;
}

std::vector<EntryFacts> driveReader(const std::uint8_t* data, std::uint32_t size,
                                    std::vector<std::string>& names) {
  std::vector<EntryFacts> entries;
  std::unique_ptr<TZipReader> reader =
      TZipReader::open(std::unique_ptr<TMemoryFile>(new TMemoryFile(data, size)));
  if (!reader) return entries;
  if (reader->activeEntry) broken("a fresh reader has an open entry");

  std::uint64_t budget = readerByteBudget;
  int status = reader->firstEntry();
  for (std::uint32_t walked = 0; status == zipOk && walked < readerEntryLimit; ++walked) {
    if (reader->entryNumber != walked) broken("cursor at %u after %u steps", reader->entryNumber, walked);
    if (reader->entryNumber >= reader->entryCount && !tolerated("cursor-past-count")) {
      broken("cursor on entry %u of an archive of %u entries", reader->entryNumber,
             reader->entryCount);
    }

    // Too small for most names: the reader must stop at the buffer's end.
    std::vector<char> small(8);
    TZipEntryInfo smallInfo;
    reader->entryRecord(&smallInfo, small.data(), static_cast<std::uint32_t>(small.size()));
    std::vector<char> name(0x10000);  // every stored name fits
    TZipEntryInfo info;
    const int recordStatus =
        reader->entryRecord(&info, name.data(), static_cast<std::uint32_t>(name.size()));
    reader->entryRecord(nullptr, nullptr, 0);
    if (recordStatus == zipOk) {
      if (std::memcmp(&info, &reader->entry, sizeof info) != 0) {
        broken("entry %u: entryRecord disagrees with the cursor", walked);
      }
      if (info.nameLength < name.size()) names.emplace_back(name.data(), info.nameLength);
    }

    EntryFacts facts;
    facts.info = reader->entry;
    const std::uint64_t cost =
        outputBound(reader->entry.compressedSize, reader->entry.uncompressedSize, size);
    if (cost <= budget) {
      budget -= cost;
      readCurrentEntry(*reader, facts);
    }
    if (walked < static_cast<std::uint32_t>(handleEntryLimit)) entries.push_back(facts);
    status = reader->nextEntry();
  }

  // Lookups by name, in both case modes, of stored names (found unless their
  // conversion fails) and of names that cannot be there.
  for (std::size_t i = 0; i < names.size() && i < 8; ++i) {
    for (NameCase nameCase : {NameCase::exact, NameCase::foldAscii}) {
      if (reader->locate(names[i].c_str(), nameCase) != zipOk) continue;
      std::vector<char> found(0x10000);
      TZipEntryInfo info;
      if (reader->entryRecord(&info, found.data(), static_cast<std::uint32_t>(found.size())) !=
          zipOk) {
        broken("locate landed on an entry whose record cannot be read");
      }
    }
  }
  reader->locate("\x01no such entry\x01", NameCase::foldAscii);
  if (reader->locate(std::string(300, 'a').c_str(), NameCase::exact) != zipBadParameter) {
    broken("locate accepted a 300-byte name");
  }
  if (reader->locate(nullptr, NameCase::exact) != zipBadParameter) broken("locate accepted no name");
  reader->close();
  return entries;
}

struct HandleEntry {
  ZipResult itemResult = resultBadArguments;
  TZipItem item;
  bool isFolder = false;
  std::uint64_t cost = 0;
  bool extracted = false;  // test and extraction by index were run
};

// Names are UTF-8; the lookup's limit counts characters.
std::size_t characterCount(const char* text) {
  std::size_t count = 0;
  for (; *text != '\0'; ++text) count += (static_cast<unsigned char>(*text) & 0xC0) != 0x80;
  return count;
}

bool sameItem(const TZipItem& a, const TZipItem& b) {
  return a.index == b.index && a.name == b.name && a.attributes == b.attributes &&
         a.accessTime == b.accessTime && a.creationTime == b.creationTime &&
         a.writeTime == b.writeTime && a.compressedSize == b.compressedSize &&
         a.uncompressedSize == b.uncompressedSize;
}

// Lookups by name: each name getItem gave is found at its entry or an
// earlier one of the same name, names of the directory never lead past the
// count, and names that are not there are not found.
void checkLookups(TZipArchive* archive, const std::vector<HandleEntry>& entries, std::int32_t count,
                  const std::vector<std::string>& storedNames, bool missTolerated) {
  const auto limit = static_cast<std::int32_t>(entries.size());
  for (std::int32_t i = 0; i < limit; ++i) {
    const HandleEntry& entry = entries[i];
    if (entry.itemResult != resultOk) continue;
    const char* name = entry.item.name.c_str();
    for (int ignoreCase = 0; ignoreCase <= 1; ++ignoreCase) {
      std::int32_t index = -2;
      TZipItem found;
      const ZipResult lookup = findItem(archive, name, ignoreCase != 0, &index, &found);
      if (lookup == resultNotFound) {
        if (index != -1 || found.index != -1) broken("a failed findItem left a stale answer");
        // The lookup compares names of up to 255 characters only.
        if (characterCount(name) < 256 && !missTolerated) {
          broken("entry %d (%s): findItem missed it", i, name);
        }
        continue;
      }
      if (index < 0 || index > i) broken("entry %d (%s): findItem answered %d", i, name, index);
      if (lookup != resultOk) {
        if (index == i) broken("entry %d: findItem 0x%X for an entry getItem reads", i, lookup);
        continue;
      }
      const bool matches = ignoreCase ? sameIgnoringAsciiCase(found.name.c_str(), name) : found.name == name;
      if (!matches || found.index != index) {
        broken("entry %d (%s): findItem landed on %d (%s)", i, name, index, found.name.c_str());
      }
    }
    if (findItem(archive, name, true, nullptr, nullptr) != resultOk && characterCount(name) < 256 &&
        !missTolerated) {
      broken("entry %d: findItem without outputs failed", i);
    }
  }
  // Names the directory holds, found or not, never give an index the count
  // does not cover.
  for (std::size_t i = 0; i < storedNames.size() && i < 8; ++i) {
    for (int ignoreCase = 0; ignoreCase <= 1; ++ignoreCase) {
      std::int32_t index = -2;
      const ZipResult lookup = findItem(archive, storedNames[i].c_str(), ignoreCase != 0, &index, nullptr);
      if (lookup == resultOk && (index < 0 || index >= count) && !tolerated("cursor-past-count")) {
        broken("findItem(%s) answered index %d of an archive of %d entries",
               storedNames[i].c_str(), index, count);
      }
    }
  }
  std::int32_t missingIndex = 0;
  const ZipResult missing = findItem(archive, "\x01no such entry\x01", false, &missingIndex, nullptr);
  if (missing == resultOk && missingIndex < 0) broken("findItem found nothing yet succeeded");
  if (findItem(archive, std::string(300, 'b').c_str(), true, &missingIndex, nullptr) !=
      resultNotFound) {
    broken("findItem of a 300-byte name did not answer not found");
  }

}

void driveHandles(const std::uint8_t* data, std::uint32_t size,
                  const std::vector<EntryFacts>& readerFacts,
                  const std::vector<std::string>& storedNames) {
  ZipResult result = 0xDEADBEEF;
  TZipArchive* archive = openArchive(data, size, result);
  if (archive == nullptr) {
    if (result != resultCorrupt) broken("openArchive failed with 0x%X", result);
    return;
  }
  if (result != resultOk) broken("openArchive gave a handle and 0x%X", result);

  TZipItem countItem;
  if (getItem(archive, -1, countItem) != resultOk) broken("no entry count");
  const std::int32_t count = countItem.index;
  if (count < 0 || count > 65535) broken("entry count %d", count);

  TZipItem scratchItem;
  if (getItem(archive, count, scratchItem) != resultBadArguments) broken("getItem past the end");
  if (getItem(archive, -2, scratchItem) != resultBadArguments) broken("getItem(-2)");
  if (testItem(archive, count) != resultBadArguments) broken("testItem past the end");
  if (unzipItem(archive, -1, "bad") != resultBadArguments) broken("unzipItem(-1)");
  if (unzipItem(archive, 0, nullptr) != resultBadArguments) broken("unzipItem without a path");

  const std::int32_t limit = std::min(count, handleEntryLimit);
  std::vector<HandleEntry> entries(static_cast<std::size_t>(limit));
  for (std::int32_t i = 0; i < limit; ++i) {
    HandleEntry& entry = entries[i];
    entry.itemResult = getItem(archive, i, entry.item);
    if (entry.itemResult != resultOk) continue;
    if (entry.item.index != i) broken("getItem(%d) answered index %d", i, entry.item.index);
    if (entry.item.name.find('\0') != std::string::npos) broken("entry %d: name holds a zero byte", i);
    entry.isFolder = (entry.item.attributes & platform::attributeFolder) != 0;
    entry.cost = outputBound(entry.item.compressedSize, entry.item.uncompressedSize, size);
    if (static_cast<std::size_t>(i) < readerFacts.size()) {
      const TZipEntryInfo& info = readerFacts[i].info;
      if (info.compressedSize != entry.item.compressedSize ||
          info.uncompressedSize != entry.item.uncompressedSize) {
        broken("entry %d: sizes differ between the handle and the reader", i);
      }
    }
  }
  // Answers must not depend on what was asked before (the handle caches one).
  for (std::int32_t i = 0; i < limit; ++i) {
    if (entries[i].itemResult != resultOk) continue;
    TZipItem again;
    getItem(archive, (i + 1) % limit, again);
    if (getItem(archive, i, again) != resultOk || !sameItem(again, entries[i].item)) {
      broken("entry %d: a second getItem answered differently", i);
    }
  }

  std::uint64_t budget = handleByteBudget;
  for (std::int32_t i = 0; i < limit; ++i) {
    HandleEntry& entry = entries[i];
    char target[16];
    std::snprintf(target, sizeof target, "e%d", i);
    const std::string targetPath = nativePath(target);

    if (entry.itemResult != resultOk) {
      // Both operations look the entry up first and must fail the same way.
      const ZipResult tested = testItem(archive, i);
      const ZipResult unzipped = unzipItem(archive, i, target);
      if (tested != entry.itemResult || unzipped != entry.itemResult) {
        broken("entry %d: getItem 0x%X but testItem 0x%X, unzipItem 0x%X", i, entry.itemResult,
               tested, unzipped);
      }
      if (inspect(targetPath, false).exists) broken("entry %d: failed yet created %s", i, target);
      continue;
    }
    if (entry.cost * 2 > budget) continue;
    budget -= entry.cost * 2;
    entry.extracted = true;

    const ZipResult tested = testItem(archive, i);
    const ZipResult unzipped = unzipItem(archive, i, target);
    const FileFacts written = inspect(targetPath, true);
    if (entry.isFolder) {
      if (tested != resultOk) broken("folder entry %d: testItem 0x%X", i, tested);
      if (unzipped == resultOk && !written.isFolder) broken("folder entry %d: no folder made", i);
      if (unzipped != resultOk && written.exists) broken("folder entry %d: failed, yet made", i);
      continue;
    }
    // Extraction reports data it cannot read as a write failure, as the
    // handles always have; testing reports it as damage.
    const bool agree = tested == unzipped || (tested == resultCorrupt && unzipped == resultWriteFailed);
    if (!agree) broken("entry %d: testItem 0x%X but unzipItem 0x%X", i, tested, unzipped);
    if (static_cast<std::size_t>(i) < readerFacts.size() && readerFacts[i].dataRead &&
        (tested == resultOk) != readerFacts[i].dataGood) {
      broken("entry %d: testItem 0x%X but the reader found the data %s", i, tested,
             readerFacts[i].dataGood ? "good" : "bad");
    }
    if (unzipped != resultOk) {
      if (written.exists) broken("entry %d: failed with 0x%X, yet %s exists", i, unzipped, target);
      continue;
    }
    if (!written.isFile) broken("entry %d: extracted, but %s is no file", i, target);
    if (static_cast<std::uint64_t>(written.size) != entry.item.uncompressedSize) {
      broken("entry %d: %s holds %lld bytes, the record says %u", i, target,
             static_cast<long long>(written.size), entry.item.uncompressedSize);
    }
    if (static_cast<std::size_t>(i) < readerFacts.size() && written.crc != readerFacts[i].info.crc) {
      broken("entry %d: %s has CRC-32 %08X, the record says %08X", i, target, written.crc,
             readerFacts[i].info.crc);
    }
  }

  // Under their own names, which makes the handle create folders; a failure
  // must leave whatever is already at the path untouched.
  for (std::int32_t i = 0; i < limit; ++i) {
    HandleEntry& entry = entries[i];
    if (!entry.extracted || !isContainedName(entry.item.name.c_str())) continue;
    if (entry.cost > budget) continue;
    budget -= entry.cost;
    const std::string path = nativePath(entry.item.name.c_str());
    const FileFacts before = inspect(path, true);
    const ZipResult unzipped = unzipItem(archive, i, entry.item.name.c_str());
    const FileFacts after = inspect(path, true);
    if (unzipped == resultOk) {
      if (entry.isFolder ? !after.isFolder : !after.isFile) {
        broken("entry %d (%s): extracted, but nothing of its kind is there", i, entry.item.name.c_str());
      }
      if (!entry.isFolder && static_cast<std::uint64_t>(after.size) != entry.item.uncompressedSize) {
        broken("entry %d (%s): wrong size after extraction", i, entry.item.name.c_str());
      }
    } else if (before.exists) {
      if (!after.exists || after.inode != before.inode || after.size != before.size ||
          after.crc != before.crc) {
        broken("entry %d (%s): failed with 0x%X and altered what was there", i, entry.item.name.c_str(),
               unzipped);
      }
    } else if (!entry.isFolder && after.isFile) {
      broken("entry %d (%s): failed with 0x%X, yet a file is there", i, entry.item.name.c_str(), unzipped);
    }
  }

  // The worn handle looks names up right after a failed lookup by index; a
  // fresh one has been through nothing.
  for (std::int32_t i = limit; i-- > 0;) {
    if (entries[i].itemResult == resultOk) continue;
    TZipItem failing;
    getItem(archive, i, failing);
    break;
  }
  checkLookups(archive, entries, count, storedNames, tolerated("find-after-failed-walk"));
  ZipResult reopened;
  TZipArchive* fresh = openArchive(data, size, reopened);
  if (fresh == nullptr) broken("the archive opened once but not twice");
  checkLookups(fresh, entries, count, storedNames, false);
  if (closeArchive(fresh) != resultOk) broken("closeArchive failed");

  if (closeArchive(archive) != resultOk) broken("closeArchive failed");
}

// Pieces that also parse raw bytes, given the input directly.
void driveParsers(const std::uint8_t* data, std::uint32_t size) {
  TZipItem item;
  applyExtendedTimestamp(data, std::min<std::uint32_t>(size, 65535), item);
  std::string text(reinterpret_cast<const char*>(data), std::min<std::uint32_t>(size, 300));
  paths::entryNameProblem(text, paths::NameRules::posix);
  paths::entryNameProblem(text, paths::NameRules::windows);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") +
                        "/selvik-fuzz.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) broken("cannot create a scratch folder from %s", pattern.c_str());
  scratchFolder = buffer.data();
  // The engine keeps paths under 260 bytes, names below the folder included.
  if (scratchFolder.size() > 120) broken("scratch folder path too long: %s", scratchFolder.c_str());
  startFolder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (startFolder < 0) broken("cannot hold on to the current folder");
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const auto size32 = static_cast<std::uint32_t>(size);
  // The handles resolve relative targets against the folder current when an
  // archive is opened.
  if (chdir(scratchFolder.c_str()) != 0) broken("cannot enter %s", scratchFolder.c_str());
  driveParsers(data, size32);
  std::vector<std::string> storedNames;
  const std::vector<EntryFacts> readerFacts = driveReader(data, size32, storedNames);
  driveHandles(data, size32, readerFacts, storedNames);

  bool sawTemporary = false;
  clearFolder(scratchFolder, sawTemporary);
  if (sawTemporary) {
    // Unless an entry is itself named like one, the handle left it behind.
    bool named = false;
    for (std::size_t i = 0; i + 4 <= size && !named; ++i) named = std::memcmp(data + i, "~svk", 4) == 0;
    if (!named) broken("an extraction left a temporary file behind");
  }
  if (fchdir(startFolder) != 0) broken("cannot return to the starting folder");
  return 0;
}
