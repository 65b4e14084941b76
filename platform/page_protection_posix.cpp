#include "platform/page_protection.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

bool makeReadOnly(void* start, std::size_t size) {
  // A page larger than the span would take neighbours' bytes along.
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || kProtectionSpan % static_cast<std::size_t>(page) != 0) return false;
  return mprotect(start, size, PROT_READ) == 0;
}

}  // namespace platform
