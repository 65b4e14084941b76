// A whole file mapped read-only into memory, so that an archive given as a
// file is read in place like the one embedded in a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // False when the file cannot be opened or mapped, or is 4 GiB or larger
  // (the archive layer counts in 32 bits). An empty file maps to no bytes.
  bool open(const std::string& path);
  void close();

  // Lets the system take back the memory of mapped bytes that will not be
  // read again, [from, from + length) within data(): the whole pages in it,
  // and the part of the first page before it. Read again, they come back
  // from the file. POSIX: madvise(MADV_DONTNEED); Windows: nothing.
  void release(const void* from, std::size_t length);

  const std::uint8_t* data() const { return data_; }
  std::uint32_t size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  [[maybe_unused]] std::intptr_t mapping_ = 0;  // the Windows file-mapping object
};

}  // namespace platform
