// selvik-zip: lists, tests and extracts a zip file through the engine's
// archive layer, on Linux. It reads the file in place (mapped), as the
// engine reads the archive embedded in its own program.
//
//   selvik-zip -l ARCHIVE        entries and totals
//   selvik-zip -t ARCHIVE        read every entry and check its CRC-32
//   selvik-zip -x ARCHIVE DIR    extract every entry below DIR
//
// Exit status: 0 every entry succeeded, 1 some entry failed, 2 the archive
// cannot be read or opened, 7 bad usage.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "archive/zip_archive.h"
#include "common/engine_contract.h"
#include "common/paths.h"
#include "platform/mapped_file.h"
#include "platform/platform.h"

namespace {

constexpr int exitOk = contract::exitSuccess;
using contract::exitArchiveFailed;
using contract::exitEntryFailed;
using contract::exitUsage;

int usage() {
  std::fprintf(stderr,
               "usage: selvik-zip -l ARCHIVE\n"
               "       selvik-zip -t ARCHIVE\n"
               "       selvik-zip -x ARCHIVE DIR\n");
  return exitUsage;
}

std::string formatTime(std::uint64_t fileTime) {
  const std::int64_t seconds = static_cast<std::int64_t>(fileTime / 10000000) - 11644473600LL;
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm broken{};
  char text[32] = "?";
  if (gmtime_r(&t, &broken) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &broken);
  return text;
}

// An entry name as a path below the destination, or false when it would
// lead elsewhere: absolute, with a drive or stream colon, or stepping up.
bool isSafeEntryName(const std::string& name) {
  return !name.empty() && paths::leadsOutside(name) == failure::Reason::none;
}

void report(const TZipItem& item, ZipResult result) {
  std::fprintf(stderr, "%s: %s (0x%" PRIX32 ")\n", item.name.c_str(), resultDescription(result), result);
}

int run(char mode, TZipArchive* archive, std::int32_t count) {
  int status = exitOk;
  std::uint64_t totalCompressed = 0;
  std::uint64_t totalSize = 0;
  for (std::int32_t index = 0; index < count; ++index) {
    TZipItem item;
    ZipResult result = getItem(archive, index, item);
    if (result != resultOk) {
      std::fprintf(stderr, "entry %" PRId32 ": %s (0x%" PRIX32 ")\n", index,
                   resultDescription(result), result);
      status = exitEntryFailed;
      continue;
    }
    if (mode == 'l') {
      std::printf("%10" PRIu32 " %10" PRIu32 "  %s  %s\n", item.compressedSize,
                  item.uncompressedSize, formatTime(item.writeTime).c_str(), item.name.c_str());
      totalCompressed += item.compressedSize;
      totalSize += item.uncompressedSize;
      continue;
    }
    if (mode == 't') {
      result = testItem(archive, index);
    } else if (!isSafeEntryName(item.name)) {
      result = resultCannotCreate;
    } else {
      result = unzipItem(archive, index, item.name.c_str());
    }
    if (result != resultOk) {
      report(item, result);
      status = exitEntryFailed;
    }
  }
  if (mode == 'l') {
    std::printf("%10" PRIu64 " %10" PRIu64 "  %" PRId32 " entries\n", totalCompressed, totalSize,
                count);
  } else if (mode == 't' && status == exitOk) {
    std::printf("%" PRId32 " entries tested, no errors\n", count);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argv[1][0] != '-' || std::strlen(argv[1]) != 2) return usage();
  const char mode = argv[1][1];
  if ((mode == 'l' || mode == 't') ? argc != 3 : (mode != 'x' || argc != 4)) return usage();

  platform::MappedFile file;
  if (!file.open(argv[2])) {
    std::fprintf(stderr, "selvik-zip: cannot read %s: %s\n", argv[2],
                 errno ? std::strerror(errno) : "not a regular file under 4 GiB");
    return exitArchiveFailed;
  }
  // Relative targets count from the folder current when the archive is
  // opened: extracting names below DIR is opening the archive inside it.
  if (mode == 'x' && chdir(argv[3]) != 0) {
    std::fprintf(stderr, "selvik-zip: cannot enter %s: %s\n", argv[3], std::strerror(errno));
    return exitArchiveFailed;
  }
  ZipResult result;
  TZipArchive* archive = openArchive(file.data(), file.size(), result);
  if (archive == nullptr) {
    std::fprintf(stderr, "selvik-zip: %s: %s\n", argv[2], resultDescription(result));
    return exitArchiveFailed;
  }
  TZipItem count;
  getItem(archive, -1, count);
  const int status = run(mode, archive, count.index);
  closeArchive(archive);
  return status;
}
