#include <windows.h>

#include "common/utf16.h"
#include "rewriter/replace_file.h"

std::FILE* OpenFileStream(const std::string& path, const char* mode) {
  return _wfopen(utf16::Path(path).c_str(), utf16::Wide(mode).c_str());
}

bool RemoveFile(const std::string& path) { return DeleteFileW(utf16::Path(path).c_str()) != FALSE; }

bool RenameReplacing(const std::string& from, const std::string& to, std::string& why) {
  if (MoveFileExW(utf16::Path(from).c_str(), utf16::Path(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  wchar_t text[256] = L"";
  const DWORD error = GetLastError();
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256,
                     nullptr) == 0) {
    wsprintfW(text, L"system error %lu", error);
  }
  why = utf16::narrow(text);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
  return false;
}
