#include "platform/page_protection.h"

#include <windows.h>

namespace platform {

bool makeReadOnly(void* start, std::size_t size) {
  DWORD previous;
  return VirtualProtect(start, size, PAGE_READONLY, &previous) != 0;
}

}  // namespace platform
