#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/mapped_file.h"

namespace platform {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<std::uint64_t>(status.st_size) <= 0xFFFFFFFFu;
  if (ok && status.st_size > 0) {
    void* address = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
      ok = false;
    } else {
      data_ = static_cast<const std::uint8_t*>(address);
      size_ = static_cast<std::uint32_t>(status.st_size);
    }
  }
  ::close(fd);  // the mapping keeps the file's pages
  return ok;
}

void MappedFile::release(const void* from, std::size_t length) {
  const auto* first = static_cast<const std::uint8_t*>(from);
  if (data_ == nullptr || first < data_ || first > data_ + size_ || length > static_cast<std::size_t>(data_ + size_ - first)) return;
  static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(first) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(first) + length) & ~(page - 1);
  // The mapping is private and never written: its pages are the file's.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

void MappedFile::close() {
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
