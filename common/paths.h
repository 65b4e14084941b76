// Names and paths the way every module reads them: a slash and a backslash
// both separate folders (zip names use the one, Windows paths the other, and
// the programs take both on either system); a colon ends a drive. Also the
// one rule that decides whether an entry name may become a file.
#pragma once

#include <cstddef>
#include <string>

#include "common/failure_reason.h"

namespace paths {

inline bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The length of the folder part: up to and including the last separator or
// drive colon; 0 when there is none.
std::size_t folderEnd(const std::string& path);

inline std::string folderPart(const std::string& path) { return path.substr(0, folderEnd(path)); }
inline std::string fileNamePart(const std::string& path) { return path.substr(folderEnd(path)); }

// Where the extension of the file-name part starts (its last '.'), or npos.
std::size_t extensionStart(const std::string& path);

// The path with its extension replaced, or `extension` appended when the
// file name has none.
std::string changeExtension(const std::string& path, const std::string& extension);

// Reason::absoluteName, driveOrColon or parentStep when a relative path
// would lead outside the folder it is taken from; Reason::none otherwise.
failure::Reason leadsOutside(const std::string& path);

// Which names the file system takes: Windows refuses more than POSIX does.
enum class NameRules { posix, windows };

// Why an entry name (separators as stored, UTF-8) must not become a file
// below the destination, or Reason::none. On every system: a leading
// separator, a colon, a ".." step (also "x../": Windows drops the trailing
// dots of a name), a component longer than the system allows (255 bytes on
// POSIX, 255 UTF-16 units on Windows). Under the Windows rules also a
// control character or one of <>"|?*, which Windows refuses in names, a
// device name (CON, NUL, COM1, ... in any case, with or without an
// extension), and a component ending with a dot or a space, which Windows
// would silently strip into another name.
failure::Reason entryNameProblem(const std::string& name, NameRules rules);

}  // namespace paths
