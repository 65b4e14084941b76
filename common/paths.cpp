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

failure::Reason componentProblem(const char* text, std::size_t length, NameRules rules) {
  if (length == 0) return failure::Reason::none;
  const std::size_t size = rules == NameRules::windows ? utf16Length(text, length) : length;
  if (size > longestComponent) return failure::Reason::nameTooLong;
  if (rules == NameRules::posix) return failure::Reason::none;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || std::strchr("<>\"|?*", c) != nullptr) return failure::Reason::forbiddenCharacter;
  }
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
