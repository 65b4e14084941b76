#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/utf16.h"
#include "platform/replace_file.h"

namespace {

std::string systemMessage(DWORD error) {
  wchar_t text[256] = L"";
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256,
                     nullptr) == 0) {
    wsprintfW(text, L"system error %lu", error);
  }
  std::string why = utf16::narrow(text);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
  return why;
}

}  // namespace

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
  return _wfopen(utf16::Path(path).c_str(), utf16::Wide(mode).c_str());
}

bool RemoveFile(const std::string& path) { return DeleteFileW(utf16::Path(path).c_str()) != FALSE; }

bool RenameReplacing(const std::string& from, const std::string& to, std::string& why) {
  if (MoveFileExW(utf16::Path(from).c_str(), utf16::Path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  why = systemMessage(GetLastError());
  return false;
}

std::FILE* CreateNewFileStream(const std::string& path, std::string& why) {
  const utf16::Path name(path);
  // Two tries: the second after a stale entry was removed. Whatever stands
  // there again then was put there meanwhile, and is not removed twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // CREATE_NEW fails on anything at the name, a symbolic link or a
    // junction included, without following it.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
      std::FILE* stream = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
      if (stream != nullptr) return stream;
      why = "the file cannot be opened as a stream";
      if (descriptor >= 0) {
        _close(descriptor);
      } else {
        CloseHandle(file);
      }
      DeleteFileW(name.c_str());
      return nullptr;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
      why = systemMessage(error);
      return nullptr;
    }
    if (attempt > 0) break;
    // The attributes of the entry itself: a link's, not its target's.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
      why = systemMessage(error);
      return nullptr;
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && !link) {
      why = "a folder is in the way";
      return nullptr;
    }
    // A link to a folder, or a junction, is removed as a folder, which
    // takes away the link and leaves its target alone.
    const BOOL removed = folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str());
    if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) {
      why = "a file or link is in the way and cannot be removed: " + systemMessage(GetLastError());
      return nullptr;
    }
  }
  why = "a file or link appeared there again once the one in the way was removed";
  return nullptr;
}
