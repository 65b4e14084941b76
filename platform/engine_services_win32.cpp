// Windows implementation of the engine's operating-system services: the
// wide ("W") API, UTF-8 on our side of each call.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "common/engine_contract.h"
#include "common/utf16.h"
#include "platform/engine_services.h"
#include "platform/ini_parser.h"

namespace platform {
namespace {

// All of a disk file, or false; a file that cannot be read to its end
// counts as unreadable rather than giving half its values.
bool readDiskFile(const std::string& path, std::string& bytes) {
  const HANDLE file = CreateFileW(utf16::Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileType(file) == FILE_TYPE_DISK;
  char buffer[8192];
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) ok = false;
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

std::string ansiToUtf8(const std::string& text) {
  if (text.empty() || text.size() > 0x7FFFFFF0) return std::string();
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return std::string();
  utf16::Wide wide("");
  if (!wide.reserve(length)) return std::string();
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return utf16::narrow(wide.data(), length);
}

std::string programPath() {
  wchar_t buffer[MAX_PATH];
  // A path that does not fit comes back cut, with the full buffer's length
  // (and, before Vista, without a terminator): useless either way.
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return utf16::narrow(buffer, static_cast<int>(length));
}

std::string temporaryFolder() {
  wchar_t buffer[MAX_PATH];
  // When the buffer is too small the answer is the size needed, terminator
  // included, and the buffer holds nothing usable.
  // GetTempPath2W (Windows 11, Server 2022, updated Windows 10) gives a
  // program running as SYSTEM a folder of its own, where GetTempPathW gives
  // C:\Windows\Temp, which every user may write; for others they agree.
  using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);
  const auto getTempPath2 = reinterpret_cast<GetTempPath2Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  const DWORD length = getTempPath2 != nullptr ? getTempPath2(MAX_PATH, buffer) : GetTempPathW(MAX_PATH, buffer);
  if (length == 0 || length >= MAX_PATH) return std::string();
  return utf16::narrow(buffer, static_cast<int>(length));
}

EmbeddedArchive findEmbeddedArchive(const void*& bytes, std::uint32_t& size) {
  bytes = nullptr;
  size = 0;
  const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(contract::archiveId), MAKEINTRESOURCEW(contract::resourceType));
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

bool findNamedResource(const char* name, const void*& bytes, std::uint32_t& size) {
  const HRSRC resource = FindResourceW(nullptr, utf16::Wide(name).c_str(), MAKEINTRESOURCEW(contract::resourceType));
  if (resource == nullptr) return false;
  const HGLOBAL loaded = LoadResource(nullptr, resource);
  const void* locked = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (locked == nullptr) return false;
  bytes = locked;
  size = SizeofResource(nullptr, resource);
  return true;
}

std::string userFolder(UserFolder folder) {
  static const KNOWNFOLDERID* const ids[] = {&FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads};
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(SHGetKnownFolderPath(*ids[static_cast<int>(folder)], 0, nullptr, &path))) {
    result = utf16::narrow(path);
  }
  // Freed even on failure: the function may have allocated it anyway.
  CoTaskMemFree(path);
  return result;
}

bool startProgram(const std::string& program, const std::string& commandLine, const std::string& folder, Wait wait,
                  std::uint32_t& exitStatus) {
  // The program is held open, denying writing and deletion, from before its
  // process is made until that process has started: what starts is the file
  // that was checked, and nobody replaces it in between. A link or junction
  // in its place is not opened.
  const HANDLE held = CreateFileW(utf16::Path(program).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (held == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(held, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(held);
    return false;
  }
  // The application name is given, so the system does not search the path,
  // and the command line is only what the program reads as its arguments.
  utf16::Wide line(commandLine);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Every process counted from the first: the program is put in the job
  // before its first instruction, so nothing it starts is outside it.
  const bool everyProcess = wait == Wait::everyProcess;
  const HANDLE job = everyProcess ? CreateJobObjectW(nullptr, nullptr) : nullptr;
  bool started = CreateProcessW(utf16::Path(program).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                nullptr, folder.empty() ? nullptr : utf16::Wide(folder).c_str(), &startup, &process);
  CloseHandle(held);
  // A program that cannot be counted (no job, or no room in it) is not
  // run: its folder could not be known to be free.
  if (started && everyProcess && !AssignProcessToJobObject(job, process.hProcess)) {
    TerminateProcess(process.hProcess, 1);
    started = false;
  }
  DWORD status = 0;
  if (started) {
    ResumeThread(process.hThread);
    if (wait != Wait::none) {
      WaitForSingleObject(process.hProcess, INFINITE);
      GetExitCodeProcess(process.hProcess, &status);
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
      while (everyProcess &&
             QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                       nullptr) &&
             accounting.ActiveProcesses != 0) {
        Sleep(200);
      }
    }
    exitStatus = status;
  }
  // Closing a handle never made (none: zero) does nothing.
  CloseHandle(job);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return started;
}

IniFile::IniFile(const std::string& path, const std::string& carried) : path_(path) {
  // Read by our own parser of the system's rules, as on POSIX: the system's
  // reader would take a UTF-8 file without a byte order mark as ANSI text.
  std::string bytes;
  if (!readDiskFile(path, bytes)) bytes = carried;
  values_ = parseIni(isAnsiIniFile(bytes) ? ansiToUtf8(bytes) : bytes);
}

}  // namespace platform
