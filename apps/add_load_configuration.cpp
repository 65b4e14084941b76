// add-load-configuration PROGRAM.exe: the build's post-link step for the
// Windows programs (rewriter/load_configuration.h). Built for and run on the
// build machine; the program is replaced in one rename, so a failed step
// leaves it as the linker wrote it and says why.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rewriter/load_configuration.h"

namespace {

int refuse(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "add-load-configuration: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

bool readAll(int descriptor, std::vector<std::uint8_t>& bytes) {
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t got = read(descriptor, block, sizeof block);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.insert(bytes.end(), block, block + got);
  }
}

bool writeAll(int descriptor, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: add-load-configuration PROGRAM.exe\n");
    return 2;
  }
  const std::string path = argv[1];
  const int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) return refuse(path, std::string("cannot open it: ") + std::strerror(errno));
  struct stat status;
  std::vector<std::uint8_t> bytes;
  std::string failure;
  if (fstat(input, &status) != 0) {
    failure = std::string("cannot read it: ") + std::strerror(errno);
  } else if (!S_ISREG(status.st_mode)) {
    failure = "not a regular file";
  } else if (!readAll(input, bytes)) {
    failure = std::string("cannot read it: ") + std::strerror(errno);
  }
  close(input);
  if (!failure.empty()) return refuse(path, failure);

  const std::vector<std::uint8_t> before = bytes;
  std::string why;
  if (!load_configuration::AddLoadConfiguration(bytes, why)) return refuse(path, why);
  if (bytes == before) return 0;

  // Beside the program, so that the rename stays on one file system.
  std::string temporary = path + ".XXXXXX";
  const int output = mkstemp(&temporary[0]);
  if (output < 0) return refuse(path, std::string("cannot create a temporary file beside it: ") + std::strerror(errno));
  const bool written = fchmod(output, status.st_mode & 07777) == 0 && writeAll(output, bytes) && fsync(output) == 0;
  const int error = errno;
  if (close(output) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(written ? errno : error);
    unlink(temporary.c_str());
    return refuse(path, "cannot write it: " + reason);
  }
  return 0;
}
