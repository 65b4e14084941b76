// Windows implementation of the platform interface: the wide ("W") API, the
// UTF-8 paths of the program converted at each call (common/utf16.h), long
// ones through the \\?\ form.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

#include "common/utf16.h"
#include "platform/platform.h"
#include "platform/private_folder.h"

namespace platform {

const paths::NameRules nameRules = paths::NameRules::windows;

namespace {

failure::Reason reasonOf(DWORD error, failure::Reason otherwise) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return failure::Reason::diskFull;
    case ERROR_FILENAME_EXCED_RANGE: return failure::Reason::pathTooLong;
    default: return otherwise;
  }
}

HANDLE toHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

FILETIME toFiletime(FileTime time) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(time);
  result.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return result;
}

}  // namespace

bool dosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, FileTime& result) {
  // The calendar check is the portable one: wine's DosDateTimeToFileTime
  // takes February 29 of any year (giving March 1).
  FileTime checked;
  if (!dosDateTimeToFileTimePortable(dosDate, dosTime, checked)) return false;
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(1980 + (dosDate >> 9));
  local.wMonth = static_cast<WORD>((dosDate >> 5) & 0x0F);
  local.wDay = static_cast<WORD>(dosDate & 0x1F);
  local.wHour = static_cast<WORD>(dosTime >> 11);
  local.wMinute = static_cast<WORD>((dosTime >> 5) & 0x3F);
  local.wSecond = static_cast<WORD>((dosTime & 0x1F) * 2);
  SYSTEMTIME utc;
  FILETIME time;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &time)) return false;
  result = (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return true;
}

bool fileTimeToCalendar(FileTime time, CalendarTime& result) {
  const FILETIME fileTime = toFiletime(time);
  SYSTEMTIME system;
  if (!FileTimeToSystemTime(&fileTime, &system)) return false;
  result = {system.wYear, system.wMonth, system.wDay, system.wHour, system.wMinute, system.wSecond};
  return true;
}

bool fileTimeToLocalCalendar(FileTime time, CalendarTime& result) {
  const FILETIME fileTime = toFiletime(time);
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&fileTime, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
  result = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  return true;
}

bool canReadCodePage(unsigned codePage) { return IsValidCodePage(codePage) != FALSE; }

bool legacyNameToUtf8(const std::string& stored, std::string& utf8) {
  const unsigned chosen = chosenNameCodePage();
  const UINT codePage = chosen != 0 ? chosen : CP_OEMCP;
  if (stored.empty()) {
    utf8.clear();
    return true;
  }
  // A name is at most 65,535 bytes, each at most one UTF-16 unit. Bytes
  // that are no character of the code page fail the conversion rather than
  // become U+FFFD or '?' (the stateful code pages, which take no flags, fail
  // it too: no zip tool writes names in them).
  const int size = static_cast<int>(stored.size());
  const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, stored.data(), size, nullptr, 0);
  if (needed <= 0) return false;
  utf16::Wide wide("");
  if (!wide.reserve(needed)) return false;
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, stored.data(), size, wide.data(), needed);
  if (length <= 0) return false;
  wide.setLength(length);
  utf8 = utf16::narrow(wide.c_str(), length);
  return true;
}

std::string currentFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return utf16::narrow(buffer, static_cast<int>(length));
}

bool pathTooLong(const std::string& path) {
  // The \\?\ form reaches 32767 units, the prefix included.
  return utf16::Path(path).length() > 32767 - 1;
}

bool createFolder(const std::string& path) {
  return CreateDirectoryW(utf16::Path(path).c_str(), nullptr) != FALSE;
}

PathKind pathKind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(utf16::Path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::readOnlyFile : PathKind::file;
}

bool createOwnerOnlyFolder(const std::string& path, bool& taken) {
  // Protected, so that none of the parent's entries (a temporary folder
  // other users may write) is inherited; its one entry, inherited by all
  // below, gives full control to the folder's owner: the user running the
  // program (for an elevated one, by a setting of the machine, possibly its
  // administrators).
  taken = false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
  // CreateDirectoryW fails on anything already there, a link included.
  const bool made = CreateDirectoryW(utf16::Path(path).c_str(), &attributes) != FALSE;
  taken = !made && GetLastError() == ERROR_ALREADY_EXISTS;
  LocalFree(descriptor);
  return made;
}

unsigned uniqueSeed() { return GetCurrentProcessId() * 2654435761u ^ GetTickCount(); }

bool isLink(const std::string& path) {
  // The attributes of a link are its own; the tag, which tells a link from
  // a cloud file's placeholder, only a directory listing gives. A listing
  // that gives none (wine's, for a folder link) is taken at its word that
  // the point leads elsewhere.
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(utf16::Path(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0));
}

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(utf16::Path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
  // No access asked and every sharing allowed: only the file's identity is read.
  HANDLE file = CreateFileW(utf16::Path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(file, &information) != FALSE;
  CloseHandle(file);
  return known;
}

}  // namespace

bool sameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION one, other;
  return identify(first, one) && identify(second, other) && one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

namespace {

// NORMAL is valid only alone, and the folder bit cannot be set on a file.
DWORD windowsAttributes(std::uint32_t attributes) {
  attributes &= ~static_cast<std::uint32_t>(FILE_ATTRIBUTE_DIRECTORY);
  if (attributes & ~static_cast<std::uint32_t>(FILE_ATTRIBUTE_NORMAL)) {
    return attributes & ~static_cast<std::uint32_t>(FILE_ATTRIBUTE_NORMAL);
  }
  return FILE_ATTRIBUTE_NORMAL;
}

}  // namespace

bool setFileAttributes(const std::string& path, std::uint32_t attributes) {
  return SetFileAttributesW(utf16::Path(path).c_str(), windowsAttributes(attributes)) != FALSE;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(utf16::Path(from).c_str(), utf16::Path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool setFolderTimes(const std::string& path, const FileTime times[3]) {
  const HANDLE folder = CreateFileW(utf16::Path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // A FILETIME is the two halves of a file time, the low one first.
  FILETIME fileTimes[3];
  std::memcpy(fileTimes, times, sizeof fileTimes);
  const bool set = SetFileTime(folder, &fileTimes[0], &fileTimes[1], &fileTimes[2]) != FALSE;
  CloseHandle(folder);
  return set;
}

bool deleteFile(const std::string& path) { return DeleteFileW(utf16::Path(path).c_str()) != FALSE; }

bool removeFolder(const std::string& path) { return RemoveDirectoryW(utf16::Path(path).c_str()) != FALSE; }

OutputFile::~OutputFile() { close(); }

bool OutputFile::create(const std::string& path, std::uint32_t attributes) {
  close();
  alreadyThere_ = false;
  // Created normal: the attributes are set once, with the times, when the
  // file is complete (setTimesAndAttributes).
  const HANDLE file = CreateFileW(utf16::Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A folder in the way answers "access denied" rather than "exists".
    alreadyThere_ = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                    (error == ERROR_ACCESS_DENIED &&
                     GetFileAttributesW(utf16::Path(path).c_str()) != INVALID_FILE_ATTRIBUTES);
    failure_ = reasonOf(error, failure::Reason::cannotCreate);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  path_ = path;
  attributes_ = attributes;
  return true;
}

bool OutputFile::createUnique(const std::string& folder, std::uint32_t attributes) {
  static LONG counter = 0;
  const unsigned seed = uniqueSeed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Six letters a to p, four bits each, the last the lowest, written
    // here: snprintf would bring the run-time's formatting into a buffer,
    // which msvcrt lacks, into the engine, and a table of digits would be
    // one more constant.
    char name[] = "~svkaaaaaa.tmp";
    unsigned number = seed + static_cast<unsigned>(InterlockedIncrement(&counter)) - 1;
    for (int digit = 9; digit >= 4; --digit, number >>= 4) name[digit] = static_cast<char>('a' + (number & 15));
    if (create(folder + name, attributes)) return true;
    if (!alreadyThere_) return false;
  }
  alreadyThere_ = false;
  failure_ = failure::Reason::cannotCreate;
  return false;
}

bool OutputFile::write(const void* data, std::size_t length) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const DWORD piece = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(toHandle(handle_), bytes, piece, &written, nullptr) || written == 0) {
      failure_ = reasonOf(GetLastError(), failure::Reason::writeFailed);
      return false;
    }
    bytes += written;
    length -= written;
  }
  return true;
}

bool OutputFile::isDiskFile() const { return GetFileType(toHandle(handle_)) == FILE_TYPE_DISK; }

bool OutputFile::setTimes(FileTime creation, FileTime access, FileTime write) {
  const FILETIME creationTime = toFiletime(creation);
  const FILETIME accessTime = toFiletime(access);
  const FILETIME writeTime = toFiletime(write);
  return SetFileTime(toHandle(handle_), &creationTime, &accessTime, &writeTime) != FALSE;
}

bool OutputFile::setTimesAndAttributes(FileTime creation, FileTime access, FileTime write) {
  FILE_BASIC_INFO information = {};
  information.CreationTime.QuadPart = static_cast<LONGLONG>(creation);
  information.LastAccessTime.QuadPart = static_cast<LONGLONG>(access);
  information.LastWriteTime.QuadPart = static_cast<LONGLONG>(write);
  information.FileAttributes = windowsAttributes(attributes_);
  return SetFileInformationByHandle(toHandle(handle_), FileBasicInfo, &information, sizeof information) != FALSE;
}

bool OutputFile::close() {
  if (handle_ == invalidHandle) return true;
  const bool closed = CloseHandle(toHandle(handle_)) != FALSE;
  if (!closed) failure_ = reasonOf(GetLastError(), failure::Reason::writeFailed);
  handle_ = invalidHandle;
  return closed;
}

}  // namespace platform
