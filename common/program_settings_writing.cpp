// The writing side of the settings: the builder's. Kept apart from the
// reading side so that none of it is linked into the engine.
#include <cctype>

#include "common/program_settings.h"
#include "common/utf8.h"

namespace settings {
namespace {

void appendEscaped(std::string& out, const char* key, const std::string& value) {
  out += key;
  out += '=';
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";  // kept: a bare CR before a line end would be read as part of CRLF
    } else {
      out += c;
    }
  }
  out += '\n';
}

// A control character, other than the line breaks a message may hold.
bool hasControl(const std::string& text, bool lineBreaksAllowed) {
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (lineBreaksAllowed && (c == '\n' || c == '\r' || c == '\t')) continue;
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// The length of a UTF-8 text in UTF-16 units, the measure of Windows'
// limits: a character past U+FFFF takes two.
std::size_t utf16Length(const std::string& text) {
  std::size_t length = 0;
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) length += byte >= 0xF0 ? 2 : 1;
  }
  return length;
}

// The longest a folder a placeholder names is counted for: the classic
// path limit, which the shell's known folders and the temporary folder keep
// to.
constexpr std::size_t placeholderLength = 260;

// What is past a sane length, by the option's name: a window caption's
// limit for the title, a screenful for the message, the longest path and
// command line Windows takes for the rest.
std::string tooLong(const char* option, std::size_t length, std::size_t limit) {
  return "the " + std::string(option) + " is too long: " + std::to_string(length) + " characters, at most " +
         std::to_string(limit);
}

// Folders that each read `text`, to see what a destination becomes.
KnownFolders everyFolderAs(const std::string& text) {
  KnownFolders folders;
  for (std::string* folder : {&folders.temp, &folders.desktop, &folders.documents, &folders.downloads,
                              &folders.programDir, &folders.name}) {
    *folder = text;
  }
  return folders;
}

// The destination with every placeholder replaced by a character no name
// holds: what is left between percent signs names no placeholder.
std::string unknownPlaceholder(const std::string& dest) {
  std::string expanded, missing;
  ExpandDestination(dest, everyFolderAs("\x01"), expanded, missing);
  for (std::size_t at = expanded.find('%'); at != std::string::npos; at = expanded.find('%', at + 1)) {
    std::size_t close = at + 1;
    while (close < expanded.size() && std::isalpha(static_cast<unsigned char>(expanded[close]))) ++close;
    if (close > at + 1 && close < expanded.size() && expanded[close] == '%') return expanded.substr(at, close - at + 1);
  }
  return std::string();
}

}  // namespace

bool ProgramSettings::empty() const {
  return title.empty() && dest.empty() && run.empty() && !runWait && !cleanup && message.empty() && silent == Silent::off &&
         codePage.empty();
}

std::string FormatSettings(const ProgramSettings& settings) {
  std::string out = std::string(settingsHeader) + settingsVersion + "\n";
  const int chosen[settingsChoiceCount] = {settings.runWait ? 1 : 0, static_cast<int>(settings.silent),
                                          settings.cleanup ? 1 : 0};
  for (const SettingsKey& entry : settingsKeys) {
    if (entry.text != nullptr) {
      if (!(settings.*entry.text).empty()) appendEscaped(out, entry.name, settings.*entry.text);
    } else if (chosen[entry.choice] != 0) {
      out += std::string(entry.name) + "=" + settingsChoices[entry.choice][chosen[entry.choice]] + "\n";
    }
  }
  return out;
}

std::string CheckSettings(const ProgramSettings& settings) {
  const std::string* const texts[] = {&settings.title, &settings.dest, &settings.run, &settings.message};
  for (const std::string* text : texts) {
    if (!utf8::isValid(*text)) return "the settings must be UTF-8 text";
  }
  // Lengths are checked first: a value past its limit is refused as that,
  // whatever else it holds.
  if (utf16Length(settings.title) > maximumTitleLength) {
    return tooLong("title", utf16Length(settings.title), maximumTitleLength);
  }
  if (utf16Length(settings.message) > maximumMessageLength) {
    return tooLong("message", utf16Length(settings.message), maximumMessageLength);
  }
  if (utf16Length(settings.run) > maximumRunLength) {
    return tooLong("run command", utf16Length(settings.run), maximumRunLength);
  }
  // Each placeholder counted at the longest folder it may stand for.
  std::string expanded, missing;
  ExpandDestination(settings.dest, everyFolderAs(std::string(placeholderLength, 'x')), expanded, missing);
  if (utf16Length(expanded) > maximumDestinationLength) {
    return tooLong("destination (its folders expanded)", utf16Length(expanded), maximumDestinationLength);
  }
  if (hasControl(settings.title, false)) return "the title holds a control character";
  if (hasControl(settings.dest, false)) return "the destination holds a control character";
  if (hasControl(settings.run, false)) return "the run command holds a control character";
  if (hasControl(settings.message, true)) return "the message holds a control character";
  // A name between percent signs that is no placeholder is most likely a
  // mistyped one: the engine would take it literally.
  const std::string unknown = unknownPlaceholder(settings.dest);
  if (!unknown.empty()) return "the destination names an unknown folder " + unknown;
  if (!settings.run.empty()) {
    std::string program, arguments;
    if (!SplitRunCommand(settings.run, program, arguments)) {
      return "the run command must name a program inside the destination";
    }
  }
  if (settings.runWait && settings.run.empty()) return "waiting for the run command needs a run command";
  if (settings.cleanup && (settings.run.empty() || !settings.runWait)) {
    return "cleaning up after the run command needs a run command and waiting for it";
  }
  if (settings.silent != Silent::off && settings.dest.empty()) return "silent mode needs a destination";
  if (!settings.codePage.empty() && codePageNumber(settings.codePage) == 0) {
    return "the code page must be a number from 1 to 65535";
  }
  return std::string();
}

}  // namespace settings
