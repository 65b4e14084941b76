// Windows implementation of the engine's operating-system services: the
// ANSI ("A") API.
#include <windows.h>

#include "platform/engine_services.h"

namespace platform {

std::string programPath() {
  char buffer[MAX_PATH];
  // A path that does not fit comes back cut, with the full buffer's length
  // (and, before Vista, without a terminator): useless either way.
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(buffer, length);
}

std::string temporaryFolder() {
  char buffer[MAX_PATH];
  // When the buffer is too small the answer is the size needed, terminator
  // included, and the buffer holds nothing usable.
  const DWORD length = GetTempPathA(MAX_PATH, buffer);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return std::string(buffer, length);
}

EmbeddedArchive findEmbeddedArchive(const void*& bytes, std::uint32_t& size) {
  bytes = nullptr;
  size = 0;
  // RT_RCDATA is spelt for the "A" function here: the macro follows UNICODE.
  const HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(10));
  if (resource == nullptr) return EmbeddedArchive::notIncluded;
  const DWORD length = SizeofResource(nullptr, resource);
  const HGLOBAL loaded = LoadResource(nullptr, resource);
  if (loaded == nullptr) return EmbeddedArchive::cannotLoad;
  const void* locked = LockResource(loaded);
  if (locked == nullptr) return EmbeddedArchive::cannotLock;
  bytes = locked;
  size = length;
  return EmbeddedArchive::found;
}

IniFile::IniFile(const std::string& path) : path_(path) {
  // GetPrivateProfileStringA looks for a path without a folder in the
  // Windows folder, not the current one; a full path reads the same file as
  // the POSIX build does.
  char buffer[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, buffer, nullptr);
  if (length > 0 && length < MAX_PATH) path_.assign(buffer, length);
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  // GetPrivateProfileStringA drops trailing spaces from the default it is
  // given, and the engine's defaults such as "File : " need theirs. A key is
  // missing when two different defaults both come back; no value can equal
  // both.
  char buffer[2048];
  const DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x01a", buffer,
                                                sizeof buffer, path_.c_str());
  const std::string first(buffer, length);
  if (first != "\x01a") return first;
  const DWORD again = GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x01b", buffer,
                                               sizeof buffer, path_.c_str());
  const std::string second(buffer, again);
  return second == "\x01b" ? defaultValue : first;
}

}  // namespace platform
