#include <windows.h>

#include "common/utf16.h"
#include "platform/zone_identifier.h"

namespace platform {
namespace {

const char streamSuffix[] = ":Zone.Identifier";

}  // namespace

std::string readZoneIdentifier(const std::string& path) {
  const HANDLE stream = CreateFileW(utf16::Path(path + streamSuffix).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return std::string();
  std::string zone;
  if (GetFileType(stream) == FILE_TYPE_DISK) {
    char buffer[4096];
    DWORD got = 0;
    while (zone.size() < maximumZoneLength && ReadFile(stream, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      zone.append(buffer, got);
    }
    if (zone.size() > maximumZoneLength) zone.resize(maximumZoneLength);
  }
  CloseHandle(stream);
  return zone;
}

bool writeZoneIdentifier(const std::string& path, const std::string& zone) {
  const HANDLE stream = CreateFileW(utf16::Path(path + streamSuffix).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool complete = WriteFile(stream, zone.data(), static_cast<DWORD>(zone.size()), &written, nullptr) &&
                        written == zone.size();
  CloseHandle(stream);
  return complete;
}

void followZoneIdentifier(const std::string& from, const std::string& to) {
  // On Windows the source no longer exists and this fails at once.
  MoveFileExW(utf16::Path(from + streamSuffix).c_str(), utf16::Path(to + streamSuffix).c_str(),
              MOVEFILE_REPLACE_EXISTING);
}

}  // namespace platform
