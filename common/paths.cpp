#include "common/paths.h"

#include <cstring>

namespace paths {
namespace {

// Windows and POSIX both stop a name at 255: UTF-16 units on the one,
// bytes on the other.
constexpr std::size_t longestComponent = 255;

std::size_t utf16Length(const char* text, std::size_t length) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;  // a 4-byte form is a surrogate pair
  }
  return units;
}

// Windows opens the device, not a file, for these names in any folder and
// in any letter case, with or without an extension ("con.txt", "nul.tar.gz")
// and with spaces before the extension ("aux .txt"). The digits include
// the superscripts ¹²³, which Windows counts as digits here.
bool isDeviceName(const char* text, std::size_t length) {
  std::size_t base = 0;
  while (base < length && text[base] != '.') ++base;
  while (base > 0 && text[base - 1] == ' ') --base;
  if (base < 3 || base > 7) return false;
  char upper[8] = {};
  for (std::size_t i = 0; i < base; ++i) {
    const char c = text[i];
    upper[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  static const char plain[] = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0";
  for (const char* name = plain; *name != '\0'; name += std::strlen(name) + 1) {
    if (std::strcmp(upper, name) == 0) return true;
  }
  if (std::memcmp(upper, "COM", 3) != 0 && std::memcmp(upper, "LPT", 3) != 0) return false;
  if (base == 4) return upper[3] >= '1' && upper[3] <= '9';
  return base == 5 && upper[3] == '\xC2' && (upper[4] == '\xB9' || upper[4] == '\xB2' || upper[4] == '\xB3');
}

failure::Reason componentProblem(const char* text, std::size_t length, NameRules rules) {
  if (length == 0) return failure::Reason::none;
  const std::size_t size = rules == NameRules::windows ? utf16Length(text, length) : length;
  if (size > longestComponent) return failure::Reason::nameTooLong;
  if (rules == NameRules::posix) return failure::Reason::none;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || std::memchr("<>\"|?*", c, 6) != nullptr) return failure::Reason::forbiddenCharacter;
  }
  if (isDeviceName(text, length)) return failure::Reason::deviceName;
  // Windows drops a name's trailing dots and spaces: "x." and "x " would
  // both become "x", and "sub./f" would land in "sub". The folder "." is
  // the one such name that means what it says.
  const char last = text[length - 1];
  if ((last == '.' || last == ' ') && !(length == 1 && last == '.')) return failure::Reason::trailingDotOrSpace;
  return failure::Reason::none;
}

}  // namespace

std::size_t folderEnd(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && !isSeparator(path[end - 1]) && path[end - 1] != ':') --end;
  return end;
}

std::size_t extensionStart(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  return dot != std::string::npos && dot >= folderEnd(path) ? dot : std::string::npos;
}

std::string changeExtension(const std::string& path, const std::string& extension) {
  return path.substr(0, extensionStart(path)) + extension;
}

failure::Reason leadsOutside(const std::string& path) {
  if (!path.empty() && isSeparator(path[0])) return failure::Reason::absoluteName;
  if (path.find(':') != std::string::npos) return failure::Reason::driveOrColon;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    const bool last = end == path.size();
    const std::size_t length = end - start;
    if (length >= 2 && path[end - 1] == '.' && path[end - 2] == '.' && (length == 2 || !last)) {
      return failure::Reason::parentStep;
    }
    if (last) return failure::Reason::none;
    start = end + 1;
  }
}

failure::Reason entryNameProblem(const std::string& name, NameRules rules) {
  if (name.find('\0') != std::string::npos) return failure::Reason::zeroByteInName;
  const failure::Reason outside = leadsOutside(name);
  if (outside != failure::Reason::none) return outside;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    const failure::Reason problem = componentProblem(name.data() + start, end - start, rules);
    if (problem != failure::Reason::none || end == name.size()) return problem;
    start = end + 1;
  }
}

}  // namespace paths
