// POSIX implementation of the platform interface. The ANSI code page is
// UTF-8, and a backslash in a path separates folders as it does on Windows.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <climits>
#include <ctime>

#include "platform/platform.h"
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
  return dosDateTimeToFileTimePortable(dosDate, dosTime, result);
}

bool fileTimeToCalendar(FileTime time, CalendarTime& result) {
  return fileTimeToCalendarPortable(time, result);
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
  static const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(std::time(nullptr));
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
