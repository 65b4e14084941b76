// The operating-system services the engine uses, behind one interface.
//
// Paths are UTF-8 strings written the Windows way: a slash or a backslash
// separates folders. On Windows they become UTF-16 at each system call (long
// ones in the \\?\ form); on POSIX backslashes are turned into slashes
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

#include "common/failure_reason.h"
#include "common/paths.h"
#include "common/utf8.h"

namespace platform {

// The names this system's file system takes (common/paths.h).
extern const paths::NameRules nameRules;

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

// Paths and names are UTF-8 on every system. Stored zip names become UTF-8
// once, when an entry is read (archive/entry_name.h), through these
// portable conversions (codepage.cpp): code page 437 gives exactly the
// characters it means (box drawing stays box drawing).
std::string cp437ToUtf8(const std::string& oem);
inline bool isValidUtf8(const std::string& bytes) { return utf8::isValid(bytes); }

// The code page of names stored without the UTF-8 flag, when the sender or
// the user named one (0: none named). Chosen once at start-up, before any
// worker thread runs; read-only afterwards.
void chooseNameCodePage(unsigned codePage);
unsigned chosenNameCodePage();

// Whether this system can read names in `codePage` (Windows: IsValidCodePage;
// POSIX: iconv knows it as CP<n>; 437 and 65001 always).
bool canReadCodePage(unsigned codePage);

// The UTF-8 form of a stored legacy name, decoded whole (a trail byte of
// 0x5C in Shift_JIS is no backslash): in the chosen code page, else in the
// machine's OEM code page on Windows (CP_OEMCP, straight into UTF-16, never
// through the ANSI code page) and in code page 437 on POSIX. False when the
// bytes are no text in that code page.
bool legacyNameToUtf8(const std::string& stored, std::string& utf8);

// --- Times -----------------------------------------------------------------

// The instant a DOS date and time stand for: the local time of the machine
// that wrote them, so taken as this machine's local time on that date, with
// that date's daylight-saving rule, as unzip, 7-Zip and Windows take it.
// False when a field is out of range (month 0, day 31 of April, hour 24,
// ...). Windows: TzSpecificLocalTimeToSystemTime; POSIX: mktime.
bool dosDateTimeToFileTime(std::uint16_t dosDate, std::uint16_t dosTime, FileTime& result);

// The same fields taken as UTC, with no zone at all (filetime.cpp).
bool dosDateTimeToFileTimePortable(std::uint16_t dosDate, std::uint16_t dosTime, FileTime& result);

struct CalendarTime {
  unsigned year, month, day, hour, minute, second;
};

// The calendar date and time of a file time, with no time-zone adjustment.
// Windows: FileTimeToSystemTime. False for times it cannot express.
bool fileTimeToCalendar(FileTime time, CalendarTime& result);
bool fileTimeToCalendarPortable(FileTime time, CalendarTime& result);

// The local calendar date and time of a file time, as listings show it.
// Windows: SystemTimeToTzSpecificLocalTime; POSIX: localtime_r.
bool fileTimeToLocalCalendar(FileTime time, CalendarTime& result);

// A signed count of seconds since 1970-01-01 00:00:00 UTC as a file time.
// Every 32-bit value has one: the earliest, in 1901, is well after 1601.
FileTime unixTimeToFileTime(std::int64_t seconds);

// --- Folders and files -----------------------------------------------------

// The process's current folder, without a trailing separator; empty when it
// cannot be had (Windows: GetCurrentDirectoryW).
std::string currentFolder();

// True when the system cannot reach a file by this path at all: beyond
// 32767 UTF-16 units once made full (Windows), PATH_MAX bytes (POSIX).
bool pathTooLong(const std::string& path);

// Creates one folder (its parent must exist). Windows: CreateDirectoryW.
bool createFolder(const std::string& path);

// Creates a folder with every missing level above it, walking up only as
// far as a folder that exists. Failures are not reported: they show when
// something is created inside.
void createFolderPath(const std::string& path);

enum class PathKind { missing, file, readOnlyFile, folder, other };

// What is at `path`, following no link on POSIX for the last component.
PathKind pathKind(const std::string& path);

// True when `path` itself is a link that leads to another name: POSIX a
// symbolic link; Windows a reparse point standing for another name (a
// symbolic link, a junction or mount point). A cloud or deduplicated file's
// reparse point holds its data in place and is no link.
bool isLink(const std::string& path);

// Sets the Windows attributes of a file. POSIX: the read-only bit clears the
// write permissions, its absence restores the owner's; the other bits have
// no counterpart and are ignored.
bool setFileAttributes(const std::string& path, std::uint32_t attributes);

// Puts `from` in the place of `to` in one step, replacing a file already
// there. Both must be in the same folder. Windows: MoveFileExW with
// MOVEFILE_REPLACE_EXISTING; POSIX: rename.
bool replaceFile(const std::string& from, const std::string& to);

// Sets the times of the folder at `path`, not of what a link or junction
// there leads to. Windows: SetFileTime on the folder opened with
// FILE_FLAG_BACKUP_SEMANTICS and FILE_FLAG_OPEN_REPARSE_POINT; POSIX:
// utimensat with AT_SYMLINK_NOFOLLOW (the write and access times).
bool setFolderTimes(const std::string& path, const FileTime times[3]);  // creation, access, write

bool deleteFile(const std::string& path);
// Removes an empty folder.
bool removeFolder(const std::string& path);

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

  // Creates the file `path`, which must not exist yet, for writing only and
  // shared with no one, with `attributes` (setFileAttributes's bits; on
  // POSIX only the read-only bit counts, as the file's mode). Nothing
  // already there is followed or touched: alreadyThere() then says so.
  // Windows: CreateFileW with CREATE_NEW; POSIX: open with O_CREAT | O_EXCL.
  bool create(const std::string& path, std::uint32_t attributes = attributeNormal);

  // The same, under a name no other file has, in `folder` (a folder path
  // ending in a separator, or empty for the current folder).
  bool createUnique(const std::string& folder, std::uint32_t attributes = attributeNormal);

  // True when the last create failed because a file, a folder or anything
  // else was already at the path.
  bool alreadyThere() const { return alreadyThere_; }

  bool write(const void* data, std::size_t length);

  // Why the last createUnique, write or close failed: pathTooLong,
  // nameTooLong, diskFull, or cannotCreate / writeFailed for the others.
  failure::Reason failure() const { return failure_; }

  // True when the file is a disk file (Windows: GetFileType is
  // FILE_TYPE_DISK; POSIX: a regular file).
  bool isDiskFile() const;

  // Windows: SetFileTime. POSIX: the write and access times (utimensat has no
  // creation time).
  bool setTimes(FileTime creation, FileTime access, FileTime write);

  // The times and the attributes given at creation, set at once on the open
  // file: Windows sets attributes on a file only now, as creating it adds
  // the archive bit (SetFileInformationByHandle); POSIX set them as the
  // mode at creation and sets the times (futimens).
  bool setTimesAndAttributes(FileTime creation, FileTime access, FileTime write);

  bool close();

  bool isOpen() const { return handle_ != invalidHandle; }
  const std::string& path() const { return path_; }

 private:
  static constexpr std::intptr_t invalidHandle = -1;
  std::intptr_t handle_ = invalidHandle;
  std::string path_;
  std::uint32_t attributes_ = attributeNormal;
  failure::Reason failure_ = failure::Reason::none;
  bool alreadyThere_ = false;
};

}  // namespace platform
