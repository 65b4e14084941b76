// Initialisation (INI) files read the way GetPrivateProfileStringA reads
// them, in portable code: the POSIX IniFile is built on it, and the Windows
// tests hold it against the system's own reader on the same files.
//
// The rules, as observed on the system's reader (wine 8):
// - Lines end at CR or LF. A line whose first non-blank character is '[' and
//   which holds a ']' opens a section named by what lies between the '[' and
//   the last ']'; anything after that ']' is ignored.
// - Any other non-empty line is a key: the name up to the first '=', the
//   value after it. A line without '=' names a key that has no value.
// - Lines before the first section belong to a section with the empty name.
// - Names match without regard to ASCII case. Only the first section of a
//   name is read: a later section of the same name is ignored entirely. Only
//   the first line of a key counts, even one without a value.
// - Spaces, tabs, vertical tabs and form feeds around names and values are
//   dropped, and so is anything after a NUL byte. A value whose first and
//   last characters are the same quotation mark, double or single, loses
//   both marks. The text is then cut to 2047 characters.
// - A UTF-8 byte order mark is skipped; a UTF-16 file (little- or big-endian
//   with its byte order mark) is turned into UTF-8. Other bytes are kept as
//   they are: IniFile has turned an ANSI file into UTF-8 first.
// - Lines starting with ';' need no rule of their own: they name keys that
//   begin with ';', which no caller asks for, and so give nothing.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The longest text a read gives: the Windows build reads through a buffer of
// 2048 bytes, one of which holds the terminating NUL.
constexpr std::size_t iniMaxValueLength = 2047;

// The file's text, decoded to UTF-8 from any byte order mark it carries. A
// read walks its lines afresh (a language file has a few dozen), which keeps
// the engine free of a tree and of a list of parsed lines.
struct IniValues {
  std::string text;
};

// Never fails: bytes that are not an INI file give few or no values.
IniValues parseIni(const std::string& fileBytes);

// What GetPrivateProfileStringA would answer. The names asked for are
// trimmed and matched without regard to case. A key that gives no value
// gives the default exactly as passed (GetPrivateProfileStringA would drop
// its trailing spaces and quotation marks; IniFile keeps them on both
// systems).
std::string readIniString(const IniValues& values, const std::string& section,
                          const std::string& key, const std::string& defaultValue);

// The language file is UTF-8 when it starts with a byte order mark (UTF-8 or
// UTF-16) or when its bytes are valid UTF-8 and not plain ASCII; any other
// file is in the ANSI code page, as such files always were read.
bool isAnsiIniFile(const std::string& fileBytes);

}  // namespace platform
