#include "platform/dll_search.h"

#include <windows.h>

namespace platform {

void narrowDllSearch() {
  // Both looked up by name. SetDefaultDllDirectories came with Windows 8
  // and an update of Windows 7: imported, it would keep the program from
  // starting without it. SetDllDirectoryW, there since Windows XP, is only
  // wanted where the other is missing, and an import of its own would cost
  // the engine, which every produced program carries, a block of its file.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it, the most there is: the current folder leaves the search.
  using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR);
  const auto setDllDirectory = reinterpret_cast<SetDllDirectoryFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
  if (setDllDirectory != nullptr) setDllDirectory(L"");
}

}  // namespace platform
