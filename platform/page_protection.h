// Memory that is written once, at start, and only read afterwards.
#pragma once

#include <cstddef>

namespace platform {

// What a block that is to be made read-only is aligned to and sized in whole
// multiples of, so that nothing else shares its pages: a page on Windows (4 KB
// on every processor it runs on); on Linux the largest page a kernel uses
// (64 KB), which every smaller page size divides.
#ifdef _WIN32
inline constexpr std::size_t kProtectionSpan = 4096;
#else
inline constexpr std::size_t kProtectionSpan = 65536;
#endif

// Makes the pages of [start, start + size) read-only; start and size are
// multiples of kProtectionSpan. False when the system refuses.
bool makeReadOnly(void* start, std::size_t size);

}  // namespace platform
