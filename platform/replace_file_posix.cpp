#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/replace_file.h"

bool RenameReplacing(const std::string& from, const std::string& to, std::string& why) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  why = std::strerror(errno);
  return false;
}

std::FILE* OpenFileStream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::FILE* CreateNewFileStream(const std::string& path, std::string& why) {
  // Two tries: the second after a stale entry was removed. Whatever stands
  // there again then was put there meanwhile, and is not removed twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      std::FILE* stream = ::fdopen(descriptor, "wb");
      if (stream != nullptr) return stream;
      why = std::strerror(errno);
      ::close(descriptor);
      ::unlink(path.c_str());
      return nullptr;
    }
    if (errno != EEXIST) {
      why = std::strerror(errno);
      return nullptr;
    }
    if (attempt > 0) break;
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      why = std::strerror(errno);
      return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
      why = "a folder is in the way";
      return nullptr;
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
      why = "something other than a file is in the way";
      return nullptr;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      why = std::string("a file or link is in the way and cannot be removed: ") + std::strerror(errno);
      return nullptr;
    }
  }
  why = "a file or link appeared there again once the one in the way was removed";
  return nullptr;
}
