// Windows: each object looked at through a handle that does not follow a
// link or junction in its place, then deleted by its name.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "common/utf16.h"
#include "platform/folder_removal.h"

namespace platform {

namespace {

// How often, and how far apart, an object in use is tried again.
constexpr int removalTries = 10;
constexpr DWORD removalPause = 100;
// The longest path the system takes, in the \\?\ form.
constexpr int pathRoom = 32768;

// Deletes what `path` (`length` characters, in a buffer of pathRoom) names;
// the first object left is copied to `leftBehind` (as long), while empty.
// Each object is opened without following a link or junction in its place
// and held, reading but sharing no deletion, while its contents are gone
// through by path: nobody can rename or replace it in that time. Then it is
// deleted by its name, which removes a link or junction itself, never what
// it leads to. What another program holds is tried again a few times, until
// one is left; a folder whose contents could not all go is left at once.
bool removeTree(wchar_t* path, int length, wchar_t* leftBehind, int depth) {
  bool contentsLeft = false;
  for (int tries = 1;; ++tries) {
    const HANDLE held = CreateFileW(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
      BY_HANDLE_FILE_INFORMATION information;
      bool known = GetFileInformationByHandle(held, &information) != FALSE;
      const DWORD attributes = information.dwFileAttributes;
      const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // The contents are gone through once: a retry waits only for the
      // folder itself.
      if (known && tries == 1 && folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        std::memcpy(path + length, L"\\*", 3 * sizeof(wchar_t));
        WIN32_FIND_DATAW found;
        const HANDLE listing = depth < deepestListed ? FindFirstFileW(path, &found) : INVALID_HANDLE_VALUE;
        contentsLeft = depth >= deepestListed;
        if (listing != INVALID_HANDLE_VALUE) {
          do {
            const wchar_t* name = found.cFileName;
            if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
            int end = length + 1;
            while (*name != L'\0' && end < pathRoom - 3) path[end++] = *name++;
            path[end] = L'\0';
            // A name too long to reach is left, and so is its folder.
            if (*name != L'\0' || !removeTree(path, end, leftBehind, depth + 1)) contentsLeft = true;
          } while (FindNextFileW(listing, &found));
          FindClose(listing);
        }
        path[length] = L'\0';
      }
      // A read-only file (as its entry asked) refuses deletion until it is not.
      if (known && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(held, FileBasicInfo, &basic, sizeof basic);
      }
      CloseHandle(held);
      if (known && (folder ? RemoveDirectoryW(path) : DeleteFileW(path))) return true;
      // Nothing to wait for: what it holds is left.
      if (contentsLeft) break;
    } else if (GetLastError() != ERROR_SHARING_VIOLATION) {
      break;
    }
    // Once one object is left, the others get one try each: a program
    // holding many files keeps the engine waiting a second, not one a file.
    if (tries == removalTries || leftBehind[0] != L'\0') break;
    Sleep(removalPause);
  }
  if (leftBehind[0] == L'\0') std::memcpy(leftBehind, path, (length + 1) * sizeof(wchar_t));
  return false;
}

}  // namespace

bool removeFolderTree(const std::string& path, std::string& leftBehind) {
  leftBehind.clear();
  // Always the \\?\ form: what is below may go past the classic limit.
  const utf16::Wide given(path);
  // The path gone through, then the first one left.
  auto* const buffer = static_cast<wchar_t*>(std::calloc(2 * pathRoom, sizeof(wchar_t)));
  bool removed = false;
  if (buffer != nullptr) {
    // \\server\share becomes \\?\UNC\server\share: the prefix's last
    // character takes the place of the first backslash.
    const bool shared = given.c_str()[0] == L'\\';
    const int offset = shared ? 6 : 4;
    const DWORD room = pathRoom - offset - 4;
    const DWORD got = GetFullPathNameW(given.c_str(), room, buffer + offset, nullptr);
    buffer[0] = buffer[1] = buffer[3] = L'\\';
    buffer[2] = L'?';
    if (shared) {
      buffer[4] = L'U';
      buffer[5] = L'N';
      buffer[6] = L'C';
    }
    wchar_t* const left = buffer + pathRoom;
    removed = got > 0 && got < room && removeTree(buffer, offset + static_cast<int>(got), left, 0);
    // Named as the caller named it, without the prefix: \\?\C:\... as
    // C:\..., \\?\UNC\server\... as \\server\....
    if (left[0] != L'\0') {
      if (shared) left[offset] = L'\\';
      leftBehind = utf16::narrow(left + offset);
    }
    std::free(buffer);
  }
  if (!removed && leftBehind.empty()) leftBehind = path;
  return removed;
}

}  // namespace platform
