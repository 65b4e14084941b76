#include <windows.h>

#include "common/utf16.h"
#include "platform/mapped_file.h"

namespace platform {

MappedFile::~MappedFile() { close(); }

bool MappedFile::open(const std::string& path) {
  close();
  const HANDLE file = CreateFileW(utf16::Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The size from the call the other file functions use already.
  BY_HANDLE_FILE_INFORMATION information;
  bool ok = GetFileInformationByHandle(file, &information) && information.nFileSizeHigh == 0;
  if (ok && information.nFileSizeLow > 0) {
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) {
      if (mapping) CloseHandle(mapping);
      ok = false;
    } else {
      data_ = static_cast<const std::uint8_t*>(view);
      size_ = information.nFileSizeLow;
      mapping_ = reinterpret_cast<std::intptr_t>(mapping);
    }
  }
  CloseHandle(file);
  return ok;
}

void MappedFile::release(const void*, std::size_t) {}

void MappedFile::close() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  data_ = nullptr;
  size_ = 0;
  mapping_ = 0;
}

}  // namespace platform
