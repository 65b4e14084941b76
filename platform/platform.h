// The operating-system services the engine uses, behind one interface.
//
// Paths are 8-bit strings in the ANSI code page, written the Windows way: a
// slash or a backslash separates folders. On Windows the ANSI code page is the
// system's; on POSIX it is UTF-8 and backslashes are turned into slashes
// before a path reaches the file system.
//
// The platform layer, by file: platform.h (files, folders, times, code pages,
// dialogs), engine_services.h (the engine's own program, archive, temporary
// folder and language file), mapped_file.h (a file read in place),
// ini_parser.h (the portable INI reader); each with _win32.cpp and
// _posix.cpp implementations, pure conversions in codepage.cpp and
// filetime.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Windows FILETIME: 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
using FileTime = std::uint64_t;

// Windows file attribute bits, as the archive layer computes them.
enum : std::uint32_t {
  attributeReadOnly = 0x01,
  attributeHidden = 0x02,
  attributeSystem = 0x04,
  attributeFolder = 0x10,
  attributeArchive = 0x20,
  attributeNormal = 0x80,
};

// --- Names -----------------------------------------------------------------

// Converts a name stored in the OEM (DOS) code page to the ANSI code page.
// Windows: OemToCharA, which maps every byte to one byte (characters the ANSI
// code page lacks become look-alikes, never separators). POSIX: code page 437
// decoded into UTF-8. False when the name cannot be represented.
bool oemToAnsi(std::string& name);

// Converts a UTF-8 name (zip general purpose flag bit 11) to the ANSI code
// page. False when the bytes are not valid UTF-8 or when a character has no
// exact counterpart in the ANSI code page.
bool utf8ToAnsi(std::string& name);

// Pure, portable conversions (codepage.cpp); the POSIX build uses them
// directly and the Windows tests compare them with the system's.
std::string cp437ToUtf8(const std::string& oem);
bool isValidUtf8(const std::string& bytes);

// --- Times -----------------------------------------------------------------

// The calendar date and time of a DOS date and time, taken as UTC (no time
// zone adjustment). False when a field is out of range (month 0, day 31 of
// April, hour 24, ...). Windows: DosDateTimeToFileTime.
bool dosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, FileTime& result);

// Portable form of the same conversion (filetime.cpp).
bool dosDateTimeToFileTimePortable(std::uint16_t dosDate, std::uint16_t dosTime, FileTime& result);

struct CalendarTime {
  unsigned year, month, day, hour, minute, second;
};

// The calendar date and time of a file time, with no time-zone adjustment.
// Windows: FileTimeToSystemTime. False for times it cannot express.
bool fileTimeToCalendar(FileTime time, CalendarTime& result);
bool fileTimeToCalendarPortable(FileTime time, CalendarTime& result);

// A signed count of seconds since 1970-01-01 00:00:00 UTC as a file time.
// Every 32-bit value has one: the earliest, in 1901, is well after 1601.
FileTime unixTimeToFileTime(std::int32_t seconds);

// --- Folders and files -----------------------------------------------------

// The process's current folder, without a trailing separator; empty when it
// cannot be had (Windows: GetCurrentDirectoryA with a 260-byte buffer).
std::string currentFolder();

// Creates one folder (its parent must exist). Windows: CreateDirectoryA.
bool createFolder(const std::string& path);

enum class PathKind { missing, file, readOnlyFile, folder, other };

// What is at `path`, following no link on POSIX for the last component.
PathKind pathKind(const std::string& path);

// Sets the Windows attributes of a file. POSIX: the read-only bit clears the
// write permissions, its absence restores the owner's; the other bits have
// no counterpart and are ignored.
bool setFileAttributes(const std::string& path, std::uint32_t attributes);

// Puts `from` in the place of `to` in one step, replacing a file already
// there. Both must be in the same folder. Windows: MoveFileExA with
// MOVEFILE_REPLACE_EXISTING; POSIX: rename.
bool replaceFile(const std::string& from, const std::string& to);

bool deleteFile(const std::string& path);

// The builder's checks of the paths it is given, taken as they are and
// followed through links: whether a path names a folder, and whether two
// paths name one file (Windows: the volume and file index of
// GetFileInformationByHandle; POSIX: device and inode). False when either
// cannot be examined.
bool isFolder(const std::string& path);
bool sameFile(const std::string& first, const std::string& second);

// True for a path that starts at a root: a leading slash or backslash, or a
// second character that is a colon (a drive).
inline bool isAbsolutePath(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && path[1] == ':';
}

// A file opened for writing; closed when destroyed.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new file, with a name no other file has, in `folder` (a folder
  // path ending in a separator, or empty for the current folder), for
  // writing only and shared with no one. Windows: CreateFileA with
  // CREATE_NEW; POSIX: open with O_CREAT | O_EXCL.
  bool createUnique(const std::string& folder);

  bool write(const void* data, std::size_t length);

  // True when the file is a disk file (Windows: GetFileType is
  // FILE_TYPE_DISK; POSIX: a regular file).
  bool isDiskFile() const;

  // Windows: SetFileTime. POSIX: the write and access times (utimensat has no
  // creation time).
  bool setTimes(FileTime creation, FileTime access, FileTime write);

  bool close();

  bool isOpen() const { return handle_ != invalidHandle; }
  const std::string& path() const { return path_; }

 private:
  static constexpr std::intptr_t invalidHandle = -1;
  std::intptr_t handle_ = invalidHandle;
  std::string path_;
};

}  // namespace platform
