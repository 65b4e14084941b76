// Portable reader of INI files with the rules of GetPrivateProfileStringA
// (see ini_parser.h for the rules and where they were observed).
#include "platform/ini_parser.h"

#include "common/utf8.h"
#include "platform/engine_services.h"
#include "platform/platform.h"

#include <cstdint>

namespace platform {
namespace {

// The system reader trims these and nothing else: a no-break space or a
// control character around a value stays in it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The system keeps names and values as NUL-terminated strings, so a NUL byte
// in the file ends the name or value it falls in.
std::string cutAtNul(std::string text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// Only ASCII letters: in the ANSI code page the upper half depends on the
// machine, and the system reader does not fold it either.
std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The marks let a value keep spaces at its ends. A lone mark, or marks that
// differ, are part of the text.
std::string unquoted(const std::string& text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::string limited(std::string text) {
  if (text.size() > iniMaxValueLength) text.resize(iniMaxValueLength);
  return text;
}


// Notepad saves "Unicode" files as UTF-16 with a byte order mark, and Windows
// reads them. A surrogate without its pair becomes '?', as it would in the
// ANSI code page; an odd last byte is dropped.
std::string utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  std::string out;
  const std::size_t units = (bytes.size() - 2) / 2;
  auto unitAt = [&](std::size_t index) -> std::uint32_t {
    const auto first = static_cast<unsigned char>(bytes[2 + 2 * index]);
    const auto second = static_cast<unsigned char>(bytes[3 + 2 * index]);
    return bigEndian ? (first << 8 | second) : (second << 8 | first);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      const std::uint32_t next = unitAt(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        utf8::append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.push_back('?');
    } else {
      utf8::append(out, unit);
    }
  }
  return out;
}

bool startsWith(const std::string& bytes, const char* prefix, std::size_t length) {
  return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// The system reader recognises a byte order mark; without one the file is
// in the ANSI code page and its bytes are kept.
std::string fileText(const std::string& bytes) {
  if (startsWith(bytes, "\xEF\xBB\xBF", 3)) return bytes.substr(3);
  if (startsWith(bytes, "\xFF\xFE", 2)) return utf16ToUtf8(bytes, false);
  if (startsWith(bytes, "\xFE\xFF", 2)) return utf16ToUtf8(bytes, true);
  return bytes;
}

std::string askedName(const std::string& name) { return lowerAscii(trimmed(cutAtNul(name))); }

// The value of a key, or false when the key is not there or its line has no
// '=' (it then gives the default). Only the first section of a name is read
// and only the first line of a key counts; the lines before the first header
// form the section with the empty name, so a later "[]" is never read.
// `blanks` is the number of spaces written before an unquoted value.
bool findValue(const IniValues& values, const std::string& section, const std::string& key,
               std::string& value, std::size_t& blanks) {
  const std::string& text = values.text;
  const std::string sectionName = askedName(section);
  const std::string keyName = askedName(key);
  bool inside = sectionName.empty();
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find_first_of("\r\n", lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::string line = trimmed(text.substr(lineStart, lineEnd - lineStart));
    lineStart = lineEnd + 1;
    if (line.empty()) continue;

    const std::size_t close = line.rfind(']');
    if (line[0] == '[' && close != std::string::npos) {
      if (inside) return false;
      inside = lowerAscii(cutAtNul(trimmed(line.substr(1, close - 1)))) == sectionName;
      continue;
    }
    if (!inside) continue;
    const std::size_t equals = line.find('=');
    if (lowerAscii(cutAtNul(trimmed(line.substr(0, equals)))) != keyName) continue;
    if (equals == std::string::npos) return false;
    const std::string raw = line.substr(equals + 1);
    const std::string written = cutAtNul(trimmed(raw));
    value = limited(unquoted(written));
    blanks = 0;
    if (!written.empty() && value.size() == written.size()) {
      while (blanks < raw.size() && raw[blanks] == ' ') ++blanks;
    }
    return true;
  }
  return false;
}

}  // namespace

IniValues parseIni(const std::string& fileBytes) { return IniValues{fileText(fileBytes)}; }

std::string readIniString(const IniValues& values, const std::string& section,
                          const std::string& key, const std::string& defaultValue) {
  std::string value;
  std::size_t blanks = 0;
  // The caller's default stands exactly as given: the engine's texts such as
  // "File : " end in a space that matters.
  return findValue(values, section, key, value, blanks) ? value : defaultValue;
}

bool isAnsiIniFile(const std::string& fileBytes) {
  if (startsWith(fileBytes, "\xEF\xBB\xBF", 3) || startsWith(fileBytes, "\xFF\xFE", 2) ||
      startsWith(fileBytes, "\xFE\xFF", 2)) {
    return false;
  }
  bool ascii = true;
  for (char c : fileBytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Plain ASCII reads the same either way; valid UTF-8 beyond it is
  // practically never an ANSI text by chance.
  return !ascii && !isValidUtf8(fileBytes);
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
  std::string value;
  std::size_t blanks = 0;
  if (!findValue(values_, section, key, value, blanks)) return defaultValue;
  // A text whose default starts with a space or a line break is glued to
  // what comes before it (" files, ", "File : x.txt existe déjà"): the
  // spaces written after the '=' stay, where the system's reader drops them.
  if (!defaultValue.empty() && (defaultValue[0] == ' ' || defaultValue[0] == '\n')) value.insert(0, blanks, ' ');
  return value;
}

}  // namespace platform
