// The few file calls the builder makes by name, one implementation a
// system: putting a finished file in the place of another in one step (the
// target is either the old file or the new one, never missing or half
// written; the C run-time's rename refuses an existing target on Windows),
// creating the files it works in without following what is in their way,
// and opening and deleting files named by UTF-8 paths (the C run-time's
// fopen and remove take the ANSI code page on Windows).
#pragma once

#include <cstdio>
#include <string>

// fopen of a UTF-8 path. Windows: _wfopen, long paths in the \\?\ form.
std::FILE* OpenFileStream(const std::string& path, const char* mode);

// A new file at `path`, open for writing in binary mode, that this call
// created: never opened through a link, never a file that stood there
// (O_CREAT|O_EXCL|O_NOFOLLOW on POSIX, CREATE_NEW on Windows). A plain file
// or a link already at `path` (a stale one of a crashed run, or one planted
// there) is removed first, the link itself and never what it points at;
// anything else in the way (a folder) is left as it is. nullptr with the
// reason in `why` when the file cannot be made.
std::FILE* CreateNewFileStream(const std::string& path, std::string& why);

// remove of a UTF-8 path; true when the file is gone.
bool RemoveFile(const std::string& path);

// Renames `from` to `to`, replacing `to`. False with the reason in `why`.
bool RenameReplacing(const std::string& from, const std::string& to, std::string& why);

