// POSIX implementation of the platform interface. The ANSI code page is
// UTF-8, and a backslash in a path separates folders as it does on Windows.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <climits>
#include <ctime>

#include "platform/platform.h"
#include "platform/private_folder.h"
#include "platform/posix_paths.h"

namespace platform {

std::string nativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

namespace {

timespec toTimespec(FileTime time) {
  constexpr std::uint64_t ticksPerSecond = 10000000;
  constexpr std::int64_t secondsFrom1601To1970 = 11644473600;
  timespec result;
  result.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(time / ticksPerSecond) -
                                      secondsFrom1601To1970);
  result.tv_nsec = static_cast<long>((time % ticksPerSecond) * 100);
  return result;
}

}  // namespace

const paths::NameRules nameRules = paths::NameRules::posix;

bool pathTooLong(const std::string& path) { return path.size() >= PATH_MAX; }

bool dosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, FileTime& result) {
  FileTime fields;
  CalendarTime calendar;
  if (!dosDateTimeToFileTimePortable(dosDate, dosTime, fields) || !fileTimeToCalendarPortable(fields, calendar)) {
    return false;
  }
  struct tm local = {};
  local.tm_year = static_cast<int>(calendar.year) - 1900;
  local.tm_mon = static_cast<int>(calendar.month) - 1;
  local.tm_mday = static_cast<int>(calendar.day);
  local.tm_hour = static_cast<int>(calendar.hour);
  local.tm_min = static_cast<int>(calendar.minute);
  local.tm_sec = static_cast<int>(calendar.second);
  local.tm_isdst = -1;  // the rule of that date decides
  const time_t seconds = mktime(&local);
  // DOS dates start in 1980: -1 is no instant one can stand for.
  if (seconds == static_cast<time_t>(-1)) return false;
  result = unixTimeToFileTime(static_cast<std::int64_t>(seconds));
  return true;
}

bool fileTimeToCalendar(FileTime time, CalendarTime& result) {
  return fileTimeToCalendarPortable(time, result);
}

bool fileTimeToLocalCalendar(FileTime time, CalendarTime& result) {
  if (time >> 63) return false;
  const timespec instant = toTimespec(time);
  struct tm local;
  if (localtime_r(&instant.tv_sec, &local) == nullptr) return false;
  result = {static_cast<unsigned>(local.tm_year + 1900), static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday),          static_cast<unsigned>(local.tm_hour),
            static_cast<unsigned>(local.tm_min),           static_cast<unsigned>(local.tm_sec)};
  return true;
}

namespace {

constexpr unsigned utf8CodePage = 65001;
constexpr unsigned usDosCodePage = 437;

// A conversion from `codePage` into UTF-8, (iconv_t)-1 when iconv has none.
// Each call opens its own: a conversion keeps state, and workers may decode
// names at once.
iconv_t openConversion(unsigned codePage) {
  const std::string from = "CP" + std::to_string(codePage);
  return iconv_open("UTF-8", from.c_str());
}

}  // namespace

bool canReadCodePage(unsigned codePage) {
  if (codePage == usDosCodePage || codePage == utf8CodePage) return true;
  const iconv_t conversion = openConversion(codePage);
  if (conversion == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(conversion);
  return true;
}

bool legacyNameToUtf8(const std::string& stored, std::string& utf8) {
  const unsigned codePage = chosenNameCodePage();
  if (codePage == 0 || codePage == usDosCodePage) {
    utf8 = cp437ToUtf8(stored);
    return true;
  }
  if (codePage == utf8CodePage) {
    utf8 = stored;
    return isValidUtf8(stored);
  }
  const iconv_t conversion = openConversion(codePage);
  if (conversion == reinterpret_cast<iconv_t>(-1)) return false;
  // No code page takes more than four UTF-8 bytes for one byte of a name.
  std::string out(stored.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(stored.data());
  std::size_t inLeft = stored.size();
  char* outNext = &out[0];
  std::size_t outLeft = out.size();
  const bool whole = iconv(conversion, &in, &inLeft, &outNext, &outLeft) != static_cast<std::size_t>(-1) &&
                     iconv(conversion, nullptr, nullptr, &outNext, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(conversion);
  if (!whole || inLeft != 0) return false;
  out.resize(out.size() - outLeft);
  utf8 = out;
  return true;
}

std::string currentFolder() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  // Every path given to this layer reads a backslash as a separator, so a
  // folder whose name holds one cannot be named through it: answer none
  // rather than a path that leads somewhere else.
  if (std::strchr(buffer, '\\') != nullptr) return std::string();
  return buffer;
}

bool createFolder(const std::string& path) {
  return mkdir(nativePath(path).c_str(), 0777) == 0;
}

PathKind pathKind(const std::string& path) {
  struct stat status;
  if (lstat(nativePath(path).c_str(), &status) != 0) return PathKind::missing;
  if (S_ISDIR(status.st_mode)) return PathKind::folder;
  if (S_ISREG(status.st_mode)) {
    return (status.st_mode & 0222) == 0 ? PathKind::readOnlyFile : PathKind::file;
  }
  return PathKind::other;
}

bool createOwnerOnlyFolder(const std::string& path, bool& taken) {
  // mkdir fails on anything already there, a link included.
  const bool made = mkdir(nativePath(path).c_str(), 0700) == 0;
  taken = !made && errno == EEXIST;
  return made;
}

unsigned uniqueSeed() { return static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr)); }

bool isLink(const std::string& path) {
  struct stat status;
  return lstat(nativePath(path).c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool isFolder(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool sameFile(const std::string& first, const std::string& second) {
  struct stat one, other;
  return stat(first.c_str(), &one) == 0 && stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

bool setFileAttributes(const std::string& path, std::uint32_t attributes) {
  const std::string native = nativePath(path);
  struct stat status;
  if (stat(native.c_str(), &status) != 0) return false;
  mode_t mode = status.st_mode & 07777;
  if (attributes & attributeReadOnly) {
    mode &= ~static_cast<mode_t>(0222);
  } else {
    mode |= S_IWUSR;
  }
  return chmod(native.c_str(), mode) == 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return rename(nativePath(from).c_str(), nativePath(to).c_str()) == 0;
}

bool setFolderTimes(const std::string& path, const FileTime times[3]) {
  const timespec accessAndWrite[2] = {toTimespec(times[1]), toTimespec(times[2])};
  return utimensat(AT_FDCWD, nativePath(path).c_str(), accessAndWrite, AT_SYMLINK_NOFOLLOW) == 0;
}

bool deleteFile(const std::string& path) { return unlink(nativePath(path).c_str()) == 0; }

bool removeFolder(const std::string& path) { return rmdir(nativePath(path).c_str()) == 0; }

OutputFile::~OutputFile() { close(); }

namespace {

failure::Reason creationFailure(int error) {
  return error == ENAMETOOLONG ? failure::Reason::pathTooLong
         : error == ENOSPC     ? failure::Reason::diskFull
                               : failure::Reason::cannotCreate;
}

}  // namespace

bool OutputFile::create(const std::string& path, std::uint32_t attributes) {
  close();
  alreadyThere_ = false;
  // O_EXCL fails on anything already there, a link included, which is
  // never followed.
  const mode_t mode = (attributes & attributeReadOnly) ? 0444 : 0666;
  const int fd = open(nativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    alreadyThere_ = errno == EEXIST;
    failure_ = creationFailure(errno);
    return false;
  }
  handle_ = fd;
  path_ = path;
  attributes_ = attributes;
  return true;
}

bool OutputFile::createUnique(const std::string& folder, std::uint32_t attributes) {
  static std::atomic<unsigned> counter{0};
  // The process and the time are read once: the counter tells the names of
  // one run apart.
  static const unsigned seed = uniqueSeed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "~svk%06x.tmp", (seed + counter++) & 0xFFFFFF);
    if (create(folder + name, attributes)) return true;
    if (!alreadyThere_) return false;
  }
  alreadyThere_ = false;
  failure_ = failure::Reason::cannotCreate;
  return false;
}

bool OutputFile::write(const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      failure_ = errno == ENOSPC ? failure::Reason::diskFull : failure::Reason::writeFailed;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Files are only ever created here with O_EXCL, which makes a new regular
// file or nothing.
bool OutputFile::isDiskFile() const { return handle_ != invalidHandle; }

bool OutputFile::setTimes(FileTime creation, FileTime access, FileTime write) {
  const timespec times[2] = {toTimespec(access), toTimespec(write)};
  return futimens(static_cast<int>(handle_), times) == 0;
}

bool OutputFile::setTimesAndAttributes(FileTime creation, FileTime access, FileTime write) {
  return setTimes(creation, access, write);
}

bool OutputFile::close() {
  if (handle_ == invalidHandle) return true;
  const bool closed = ::close(static_cast<int>(handle_)) == 0;
  if (!closed) failure_ = errno == ENOSPC ? failure::Reason::diskFull : failure::Reason::writeFailed;
  handle_ = invalidHandle;
  return closed;
}

}  // namespace platform
