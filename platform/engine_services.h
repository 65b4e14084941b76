// The operating-system services the engine's window needs beyond files:
// its own program file, the archive embedded in it, the temporary folder and
// the language file reader.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace platform {

// The full path of the running program (Windows: GetModuleFileNameA; POSIX:
// /proc/self/exe). Empty when it cannot be had.
std::string programPath();

// The Windows temporary folder (GetTempPathA with a 260-character buffer),
// ending with a separator; empty when it cannot be had or does not fit the
// buffer. POSIX: $TMPDIR when set and not empty, else /tmp, with a trailing
// slash.
std::string temporaryFolder();

// The steps of finding the archive embedded in the running program, each of
// which can fail on its own: find the RCDATA resource 1, load it, lock it.
enum class EmbeddedArchive { found, notIncluded, cannotLoad, cannotLock };

// Windows: FindResourceA(no module, MAKEINTRESOURCE(1), RT_RCDATA),
// SizeofResource, LoadResource, LockResource. POSIX programs carry no
// resources: always notIncluded. bytes and size are set only when found,
// and cleared otherwise.
EmbeddedArchive findEmbeddedArchive(const void*& bytes, std::uint32_t& size);

// An initialisation (INI) file read the way the Windows private profile
// functions read it: [Section] lines, Key=Value lines, names without regard
// to case, values up to 2047 characters with surrounding spaces dropped and
// one pair of surrounding double or single quotation marks removed. A key
// present with an empty value gives the empty text, a missing one the
// default. A missing or unreadable file gives every default. Windows drops
// the default's trailing spaces too, and its quotation marks: "File : "
// comes back as "File :". The finer rules are in ini_parser.h.
// Windows: GetPrivateProfileStringA on each read, with the path made full
// first (the system looks for a bare file name in the Windows folder);
// POSIX: parsed once.
class IniFile {
 public:
  explicit IniFile(const std::string& path);
  std::string readString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;

 private:
  std::string path_;
  std::map<std::string, std::string> values_;  // "section\nkey", lower case (POSIX)
};

}  // namespace platform
