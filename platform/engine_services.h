// The operating-system services the engine's window needs beyond files:
// its own program file, the archive and other resources embedded in it, the
// temporary and the user's folders, starting a program and the language file
// reader.
#pragma once

#include "platform/ini_parser.h"

#include <cstdint>
#include <string>

namespace platform {

// A text in the ANSI code page as UTF-8. Windows: the system's code page;
// POSIX has none, and the bytes are kept.
std::string ansiToUtf8(const std::string& text);

// The full path of the running program (Windows: GetModuleFileNameW; POSIX:
// /proc/self/exe). Empty when it cannot be had.
std::string programPath();

// The Windows temporary folder (GetTempPathW with a 260-character buffer),
// ending with a separator; empty when it cannot be had or does not fit the
// buffer. POSIX: $TMPDIR when set and not empty, else /tmp, with a trailing
// slash.
std::string temporaryFolder();

// The steps of finding the archive embedded in the running program, each of
// which can fail on its own: find the RCDATA resource 1, load it, lock it.
enum class EmbeddedArchive { found, notIncluded, cannotLoad, cannotLock };

// Windows: FindResourceW(no module, MAKEINTRESOURCE(1), RT_RCDATA),
// SizeofResource, LoadResource, LockResource. POSIX programs carry no
// resources: always notIncluded. bytes and size are set only when found,
// and cleared otherwise.
EmbeddedArchive findEmbeddedArchive(const void*& bytes, std::uint32_t& size);

// The RCDATA resource of the running program named `name` (a string name,
// "SETTINGS"), in the first language there is. Windows: FindResourceW,
// LoadResource, LockResource. False when there is none, and always on POSIX.
bool findNamedResource(const char* name, const void*& bytes, std::uint32_t& size);

// The user's folders the produced program's destination may name, without
// a trailing separator; empty when the system cannot name one. Windows:
// SHGetKnownFolderPath; POSIX has no such folders: always empty.
enum class UserFolder { desktop, documents, downloads };
std::string userFolder(UserFolder folder);

// How long startProgram waits: not at all, until the program ends, or
// until it and every process it started (and they started) have ended.
enum class Wait { none, program, everyProcess };

// Starts `program` with the command line `commandLine` (the program's path
// quoted first, as programs expect) in the working folder `folder` (the
// current one when empty); the program is the path given, never searched
// for. Unless `wait` is none, waits as it says and sets `exitStatus` to the
// program's own. False when it cannot be started. Windows: CreateProcessW;
// everyProcess puts the program in a job object before it runs, so none of
// its descendants escapes the count. POSIX starts nothing: the Linux engine
// carries no settings that would ask it to.
bool startProgram(const std::string& program, const std::string& commandLine, const std::string& folder, Wait wait,
                  std::uint32_t& exitStatus);

// An initialisation (INI) file read the way the Windows private profile
// functions read it (ini_parser.h has the rules), by our own parser on both
// systems: a file with a byte order mark, or valid UTF-8 beyond ASCII, is
// UTF-8; any other is in the ANSI code page (Windows: turned into UTF-8
// with the system's table; POSIX: its bytes kept). A missing or unreadable
// file gives every default, and the default stands as given. Where the
// default starts with a space or a line break, the spaces written after the
// '=' are kept (the system's reader drops them). When the file cannot be
// read, `carried` (a file's bytes the program holds) is read in its place;
// an empty path reads `carried` alone.
class IniFile {
 public:
  explicit IniFile(const std::string& path, const std::string& carried = std::string());
  std::string readString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

 private:
  std::string path_;
  IniValues values_;
};

}  // namespace platform
