// The few file calls the builder makes by name, one implementation a
// system: putting a finished file in the place of another in one step (the
// target is either the old file or the new one, never missing or half
// written; the C run-time's rename refuses an existing target on Windows),
// and opening and deleting files named by UTF-8 paths (the C run-time's
// fopen and remove take the ANSI code page on Windows).
#pragma once

#include <cstdio>
#include <string>

// fopen of a UTF-8 path. Windows: _wfopen, long paths in the \\?\ form.
std::FILE* OpenFileStream(const std::string& path, const char* mode);

// remove of a UTF-8 path; true when the file is gone.
bool RemoveFile(const std::string& path);

// Renames `from` to `to`, replacing `to`. False with the reason in `why`.
bool RenameReplacing(const std::string& from, const std::string& to, std::string& why);
