// Windows: each object looked at through a handle that does not follow a
// link or junction in its place, then deleted by its name.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/utf16.h"
#include "platform/folder_removal.h"

namespace platform {

namespace {

// How often, and how far apart, a file in use is tried again.
constexpr int removalTries = 10;
constexpr DWORD removalPause = 100;
// The longest path the system takes, in the \\?\ form.
constexpr int pathRoom = 32768;

// Deletes what `path` (`length` characters, in a buffer of pathRoom) names.
// Each object is opened without following a link or junction in its place
// and held without FILE_SHARE_DELETE, so that nobody renames or replaces a
// folder while its contents are gone through by path. Then it is deleted
// by its name, which removes a link or junction itself, never what it
// leads to; a folder replaced in that moment by another with contents is
// not empty and stays.
bool removeTree(wchar_t* path, int length, std::string& leftBehind) {
  HANDLE held;
  for (int tries = 1;; ++tries) {
    held = CreateFileW(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held != INVALID_HANDLE_VALUE || tries == removalTries || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(removalPause);
  }
  BY_HANDLE_FILE_INFORMATION information;
  bool removed = held != INVALID_HANDLE_VALUE && GetFileInformationByHandle(held, &information);
  const DWORD attributes = information.dwFileAttributes;
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (removed && folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::memcpy(path + length, L"\\*", 3 * sizeof(wchar_t));
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW(path, &found);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        const wchar_t* name = found.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        const int size = lstrlenW(name);
        if (length + 1 + size >= pathRoom) {
          removed = false;
          continue;
        }
        std::memcpy(path + length + 1, name, (size + 1) * sizeof(wchar_t));
        removed = removeTree(path, length + 1 + size, leftBehind) && removed;
      } while (FindNextFileW(listing, &found));
      FindClose(listing);
    }
    path[length] = L'\0';
  }
  // A read-only file (as its entry asked) refuses deletion until it is not.
  if (removed && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes == FILE_ATTRIBUTE_READONLY ? FILE_ATTRIBUTE_NORMAL
                                                                 : attributes & ~FILE_ATTRIBUTE_READONLY;
    SetFileInformationByHandle(held, FileBasicInfo, &basic, sizeof basic);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  // A file another program holds, or a folder whose contents are still
  // going, is tried a few times.
  for (int tries = 1; removed; ++tries) {
    if (folder ? RemoveDirectoryW(path) : DeleteFileW(path)) break;
    if (tries == removalTries) removed = false;
    Sleep(removalPause);
  }
  if (!removed && leftBehind.empty()) leftBehind = utf16::narrow(path, length);
  return removed;
}

}  // namespace

bool removeFolderTree(const std::string& path, std::string& leftBehind) {
  leftBehind.clear();
  // Always the \\?\ form: what is below may go past the classic limit.
  const utf16::Wide given(path);
  auto* const buffer = static_cast<wchar_t*>(std::malloc(pathRoom * sizeof(wchar_t)));
  bool removed = false;
  if (buffer != nullptr) {
    // \\server\share becomes \\?\UNC\server\share: the prefix's last
    // character takes the place of the first backslash.
    const bool shared = given.c_str()[0] == L'\\';
    const int offset = shared ? 6 : 4;
    const DWORD room = pathRoom - offset - 4;
    const DWORD got = GetFullPathNameW(given.c_str(), room, buffer + offset, nullptr);
    std::memcpy(buffer, L"\\\\?\\UNC", (shared ? 7 : 4) * sizeof(wchar_t));
    removed = got > 0 && got < room &&
              removeTree(buffer, offset + static_cast<int>(got), leftBehind) &&
              GetFileAttributesW(buffer) == INVALID_FILE_ATTRIBUTES;
    std::free(buffer);
    // Named as the caller named it, without the prefix: \\?\C:\... as
    // C:\..., \\?\UNC\server\... as \\server\....
    if (!leftBehind.empty()) leftBehind.erase(0, shared ? 6 : 4);
    if (shared && !leftBehind.empty()) leftBehind[0] = '\\';
  }
  if (!removed && leftBehind.empty()) leftBehind = path;
  return removed;
}

}  // namespace platform
