#include <windows.h>
#include <io.h>

#include "common/utf16.h"
#include "platform/console.h"

namespace platform {

void writeText(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  const intptr_t osHandle = _get_osfhandle(_fileno(stream));
  const HANDLE handle = reinterpret_cast<HANDLE>(osHandle);
  DWORD mode = 0;
  if (osHandle != -1 && GetConsoleMode(handle, &mode)) {
    const utf16::Wide wide(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.c_str(), static_cast<DWORD>(wide.length()), &written, nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace platform
