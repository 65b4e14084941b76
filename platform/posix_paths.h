// Shared by the POSIX implementation files of the platform layer.
#pragma once

#include <string>

namespace platform {

// The paths this layer is given are written the Windows way: a backslash
// separates folders, as a slash does.
std::string nativePath(const std::string& path);

}  // namespace platform
