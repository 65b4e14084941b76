#include "platform/system_copy.h"

// The builder on Windows copies through its buffer: its files are small
// next to what the Linux builder meets in release pipelines.
std::uint32_t CopyInsideSystem(std::FILE*, std::uint32_t, std::FILE*, std::uint32_t, std::uint32_t) { return 0; }
