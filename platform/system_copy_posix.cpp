#include <unistd.h>

#include <cerrno>

#include "platform/system_copy.h"

std::uint32_t CopyInsideSystem(std::FILE* from, std::uint32_t offset, std::FILE* to, std::uint32_t at,
                               std::uint32_t size) {
  const int input = ::fileno(from);
  const int output = ::fileno(to);
  if (input < 0 || output < 0) return 0;
  off_t in = offset;
  off_t out = at;
  std::uint32_t done = 0;
  while (done < size) {
    const ssize_t copied = ::copy_file_range(input, &in, output, &out, size - done, 0);
    if (copied < 0 && errno == EINTR) continue;
    // Other file systems (EXDEV), older kernels (ENOSYS), files the call
    // does not take (EINVAL, EOPNOTSUPP), the end of the input (0), or a
    // failing write: the buffered copy takes over and tells which.
    if (copied <= 0) break;
    done += static_cast<std::uint32_t>(copied);
  }
  return done;
}
