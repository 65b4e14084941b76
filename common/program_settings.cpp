/*
 * Reads a settings text back into a ProgramSettings and works out two of its values: the
 * destination with its placeholders, and the run command split into program and arguments.
 * ParseSettings is driven by settingsKeys and settingsChoices, the tables FormatSettings writes
 * from, so both sides agree on keys and values. It stores dest and run as they were written;
 * ExpandDestination and SplitRunCommand take those strings afterwards, and CheckSettings calls the
 * same two. Nothing is kept between calls.
 */
#include "common/program_settings.h"

#include <cstring>

#include "common/paths.h"
#include "common/texts.h"
#include "common/utf8.h"

namespace settings {

// A text key's 0 is unused. A choice's number is its row in settingsChoices and its slot in the
// `chosen` arrays of ParseSettings and FormatSettings, which are filled and read by position:
// renumber all of them together.
const SettingsKey settingsKeys[8] = {
    {"title", &ProgramSettings::title, 0}, {"dest", &ProgramSettings::dest, 0},
    {"run", &ProgramSettings::run, 0},     {"run-wait", nullptr, 0},
    {"message", &ProgramSettings::message, 0}, {"silent", nullptr, 1},
    {"codepage", &ProgramSettings::codePage, 0}, {"cleanup", nullptr, 2},
};
// A value's column is the number it is stored as: "quiet" is 2, as is Silent::quiet. nullptr pads
// the rows of two.
const char* const settingsChoices[settingsChoiceCount][3] = {
    {"no", "yes", nullptr}, {"off", "progress", "quiet"}, {"no", "yes", nullptr}};

namespace {

// The placeholders, in the order of KnownFolders' members.
const char* const placeholders[] = {"TEMP", "DESKTOP", "DOCUMENTS", "DOWNLOADS", "PROGRAMDIR", "NAME"};
constexpr int placeholderCount = 6;

const std::string& folderOf(const KnownFolders& folders, int index) {
  const std::string* const members[] = {&folders.temp,      &folders.desktop,    &folders.documents,
                                        &folders.downloads, &folders.programDir, &folders.name};
  return *members[index];
}

// Which placeholder starts at text[at] (a '%'), or -1; `end` is then the
// position after its closing '%'.
int placeholderAt(const std::string& text, std::size_t at, std::size_t& end) {
  // For "%TEMP%\x" at 0, `close` is 5, the length between is 4 and `end` becomes 6. The comparison
  // is case-sensitive, so "%temp%" stays literal.
  const std::size_t close = text.find('%', at + 1);
  if (close == std::string::npos) return -1;
  for (int i = 0; i < placeholderCount; ++i) {
    const std::size_t length = std::strlen(placeholders[i]);
    if (close - at - 1 == length && text.compare(at + 1, length, placeholders[i]) == 0) {
      end = close + 1;
      return i;
    }
  }
  return -1;
}

// Undoes appendEscaped, from `from` to the end of the line. Any other escape fails, with `out`
// holding what came before it.
bool unescape(const std::string& text, std::size_t from, std::string& out) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    if (text[i] == '\\') {
      out += '\\';
    } else if (text[i] == 'n') {
      out += '\n';
    } else if (text[i] == 'r') {
      out += '\r';
    } else {
      return false;
    }
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

unsigned codePageNumber(const std::string& text) {
  unsigned number = 0;
  for (char c : text) {
    // Stopping above 6553 keeps the product far from overflow; 6553 followed by 9 gives 65539,
    // which the return refuses. No digits at all also gives 0.
    if (c < '0' || c > '9' || number > 6553) return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number <= 65535 ? number : 0;
}

bool ParseSettings(const char* data, std::size_t size, ProgramSettings& out, std::string& reason) {
  // The reasons are appended piece by piece, as every text the engine puts
  // together (runtime/README.md).
  reason.clear();
  const std::string text(data, size);
  // NUL is valid UTF-8, so isValid alone would let it through.
  if (text.find('\0') != std::string::npos || !utf8::isValid(text)) {
    reason = texts::get(texts::settingsNotUtf8);
    return false;
  }
  // Of a choice, the index of the value is kept.
  ProgramSettings read;
  // Zero is the default's index, so a choice the text leaves out needs no handling.
  int chosen[settingsChoiceCount] = {};
  std::size_t start = 0;
  // `first` forces one round for an empty text, which then fails on its header instead of passing
  // as all defaults.
  for (bool first = true; start < text.size() || first; first = false) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // `end > start` keeps an empty line from looking at the byte before it.
    const std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    const std::string line = text.substr(start, stop - start);
    start = end + 1;
    if (first) {
      if (line.compare(0, sizeof settingsHeader - 1, settingsHeader) != 0) {
        reason = texts::get(texts::settingsNotSettings);
        return false;
      }
      // The whole rest of the line must match: "10" is not version "1". The test above ensures the
      // line is long enough for this offset.
      if (line.compare(sizeof settingsHeader - 1, std::string::npos, settingsVersion) != 0) {
        reason = texts::get(texts::settingsUnknownVersion);
        reason.append(line, sizeof settingsHeader - 1);
        reason += ')';
        return false;
      }
      continue;
    }
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    std::string value;
    // Only the first '=' separates, so a value may hold more of them.
    if (equals == std::string::npos || !unescape(line, equals + 1, value)) {
      reason = texts::get(texts::settingsUnreadableLine);
      reason += line;
      return false;
    }
    const std::string key = line.substr(0, equals);
    bool known = false;
    for (const SettingsKey& entry : settingsKeys) {
      if (key != entry.name) continue;
      known = true;
      if (entry.text != nullptr) {
        // A repeated key overwrites: the last line counts.
        read.*entry.text = value;
        continue;
      }
      const char* const* values = settingsChoices[entry.choice];
      int index = 0;
      while (index < 3 && (values[index] == nullptr || value != values[index])) ++index;
      if (index == 3) {
        reason = "a value ";
        reason += key;
        reason += texts::get(texts::settingsCannotTake);
        reason += value;
        return false;
      }
      chosen[entry.choice] = index;
    }
    if (!known) {
      // The first unknown key brings the sentence, later ones a comma. Reading goes on.
      reason += reason.empty() ? texts::get(texts::settingsUnknownIgnored) : ", ";
      reason += key;
    }
  }
  read.runWait = chosen[0] == 1;
  read.silent = static_cast<Silent>(chosen[1]);
  read.cleanup = chosen[2] == 1;
  // Assigned only here, so every failure above leaves `out` untouched.
  out = read;
  return true;
}

bool ExpandDestination(const std::string& dest, const KnownFolders& folders, std::string& out, std::string& missing) {
  out.clear();
  missing.clear();
  std::size_t i = 0;
  while (i < dest.size()) {
    std::size_t end;
    const int index = dest[i] == '%' ? placeholderAt(dest, i, end) : -1;
    // A '%' that starts no placeholder is copied alone, so in "50%%TEMP%" the second one is still
    // tried and matches.
    if (index < 0) {
      out += dest[i++];
      continue;
    }
    std::string value = folderOf(folders, index);
    // Also ensures value.back() below has a character to look at.
    if (value.empty()) {
      missing = dest.substr(i, end - i);
      return false;
    }
    // The system's folders may end in a separator (GetTempPath's does); the
    // one written after the placeholder is enough.
    if (end < dest.size() && paths::isSeparator(dest[end]) && paths::isSeparator(value.back())) value.pop_back();
    out += value;
    // Resumes after the placeholder: a '%' inside the inserted folder is never expanded.
    i = end;
  }
  return true;
}

// `"a b.exe" /x  y` gives the program `a b.exe` and the arguments `/x  y`, inner blanks kept. The
// outputs may be set even when the result is false.
bool SplitRunCommand(const std::string& run, std::string& program, std::string& arguments) {
  std::size_t i = 0;
  while (i < run.size() && isBlank(run[i])) ++i;
  std::size_t end;
  if (i < run.size() && run[i] == '"') {
    end = run.find('"', ++i);
    if (end == std::string::npos) return false;
    program = run.substr(i, end - i);
    ++end;
  } else {
    end = i;
    while (end < run.size() && !isBlank(run[end])) ++end;
    program = run.substr(i, end - i);
  }
  while (end < run.size() && isBlank(run[end])) ++end;
  arguments = run.substr(end);
  return !program.empty() && paths::fileNamePart(program).size() > 0 &&
         paths::entryNameProblem(program, paths::NameRules::windows) == failure::Reason::none;
}

}  // namespace settings
