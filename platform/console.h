// Text for the standard streams. The programs' text is UTF-8; a Windows
// console window shows it only when given UTF-16.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Writes UTF-8 text to `stream`. Windows: WriteConsoleW when the stream is a
// console window, the UTF-8 bytes when it is redirected to a file or a
// pipe. POSIX: the bytes.
void writeText(std::FILE* stream, const std::string& text);

}  // namespace platform
