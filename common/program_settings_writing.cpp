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

// The destination with every placeholder replaced by a character no name
// holds: what is left between percent signs names no placeholder.
std::string unknownPlaceholder(const std::string& dest) {
  KnownFolders marks;
  for (std::string* folder : {&marks.temp, &marks.desktop, &marks.documents, &marks.downloads, &marks.programDir,
                              &marks.name}) {
    *folder = "\x01";
  }
  std::string expanded, missing;
  ExpandDestination(dest, marks, expanded, missing);
  for (std::size_t at = expanded.find('%'); at != std::string::npos; at = expanded.find('%', at + 1)) {
    std::size_t close = at + 1;
    while (close < expanded.size() && std::isalpha(static_cast<unsigned char>(expanded[close]))) ++close;
    if (close > at + 1 && close < expanded.size() && expanded[close] == '%') return expanded.substr(at, close - at + 1);
  }
  return std::string();
}

}  // namespace

bool ProgramSettings::empty() const {
  return title.empty() && dest.empty() && run.empty() && !runWait && message.empty() && silent == Silent::off;
}

std::string FormatSettings(const ProgramSettings& settings) {
  std::string out = "selvik-settings 1\n";
  if (!settings.title.empty()) appendEscaped(out, "title", settings.title);
  if (!settings.dest.empty()) appendEscaped(out, "dest", settings.dest);
  if (!settings.run.empty()) appendEscaped(out, "run", settings.run);
  if (settings.runWait) out += "run-wait=yes\n";
  if (!settings.message.empty()) appendEscaped(out, "message", settings.message);
  if (settings.silent == Silent::progress) out += "silent=progress\n";
  if (settings.silent == Silent::quiet) out += "silent=quiet\n";
  return out;
}

std::string CheckSettings(const ProgramSettings& settings) {
  const std::string* const texts[] = {&settings.title, &settings.dest, &settings.run, &settings.message};
  for (const std::string* text : texts) {
    if (!utf8::isValid(*text)) return "the settings must be UTF-8 text";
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
  if (settings.silent != Silent::off && settings.dest.empty()) return "silent mode needs a destination";
  return std::string();
}

}  // namespace settings
