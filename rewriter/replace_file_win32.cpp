#include <windows.h>

#include "rewriter/replace_file.h"

bool RenameReplacing(const std::string& from, const std::string& to, std::string& why) {
  // Paths are in the ANSI code page, as everywhere in the builder.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  char text[256] = "";
  const DWORD error = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                     nullptr) == 0) {
    wsprintfA(text, "system error %lu", error);
  }
  why = text;
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
  return false;
}
