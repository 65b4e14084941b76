// POSIX implementation of the engine's operating-system services. There are
// no resources in an ELF program, and the language file goes through our own
// reader of the Windows INI rules.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/engine_services.h"
#include "platform/ini_parser.h"
#include "platform/posix_paths.h"

namespace platform {
namespace {

// All of a regular file, or false. Opened without waiting so that a FIFO in
// the file's place cannot hang the program; only a regular file is read, and
// a file that cannot be read to its end counts as unreadable rather than
// giving half its values.
bool readRegularFile(const std::string& path, std::string& bytes) {
  const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  struct stat status;
  bool ok = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
  char buffer[8192];
  while (ok) {
    const ssize_t got = read(file, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(file);
  return ok;
}

}  // namespace

std::string ansiToUtf8(const std::string& text) { return text; }

std::string programPath() {
  // readlink gives no terminator and says nothing of truncation: a result
  // that fills the buffer may have been cut, so try again with more room.
  std::vector<char> buffer(256);
  while (buffer.size() <= 65536) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
  return std::string();
}

std::string temporaryFolder() {
  const char* variable = std::getenv("TMPDIR");
  std::string folder = (variable != nullptr && *variable != '\0') ? variable : "/tmp";
  if (folder.back() != '/') folder.push_back('/');
  return folder;
}

EmbeddedArchive findEmbeddedArchive(const void*& bytes, std::uint32_t& size) {
  bytes = nullptr;
  size = 0;
  return EmbeddedArchive::notIncluded;
}

bool findNamedResource(const char* name, const void*& bytes, std::uint32_t& size) { return false; }

std::string userFolder(UserFolder folder) { return std::string(); }

bool startProgram(const std::string& program, const std::string& commandLine, const std::string& folder, Wait wait,
                  std::uint32_t& exitStatus) {
  return false;
}

IniFile::IniFile(const std::string& path, const std::string& carried) : path_(path) {
  std::string bytes;
  values_ = parseIni(readRegularFile(nativePath(path), bytes) ? bytes : carried);
}

}  // namespace platform
