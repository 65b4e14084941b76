// The sender's choices carried inside a produced program: RCDATA "SETTINGS",
// a small versioned UTF-8 text the builder writes and the engine reads at
// start (the format is in README, "Settings inside the produced program").
// Compiled into the engine: kept within its coding rules
// (cmake/engine_flavour.cmake).
#pragma once

#include <cstddef>
#include <string>

namespace settings {

enum class Silent { off, progress, quiet };

struct ProgramSettings {
  std::string title;    // UTF-8, empty = not set
  std::string dest;     // may hold %TEMP% %DESKTOP% %DOCUMENTS% %DOWNLOADS% %PROGRAMDIR% %NAME%
  std::string run;      // Windows command line, first token a path inside the destination
  bool runWait = false;
  // With runWait: the folder the run extracted into is deleted once the
  // run program and every process it started have ended.
  bool cleanup = false;
  std::string message;  // may hold line breaks
  Silent silent = Silent::off;
  // The code page of names stored without the UTF-8 flag that no other
  // rule decides, in decimal (codePageNumber); empty = the recipient's own.
  std::string codePage;
  bool empty() const;   // nothing set: no SETTINGS resource is written
};

// The first line of a settings text: its name and its version.
constexpr char settingsHeader[] = "selvik-settings ";
constexpr char settingsVersion[] = "1";

// The keys of a settings text, in the order they are written: a text, or a
// choice among values whose first is the default, never written.
struct SettingsKey {
  const char* name;
  std::string ProgramSettings::*text;  // none for a choice
  int choice;                          // for a choice: its row of settingsChoices
};
extern const SettingsKey settingsKeys[8];
// run-wait (ProgramSettings::runWait), silent (ProgramSettings::silent,
// in the enumeration's order), then cleanup (ProgramSettings::cleanup).
constexpr int settingsChoiceCount = 3;
extern const char* const settingsChoices[settingsChoiceCount][3];

// The resource's bytes.
std::string FormatSettings(const ProgramSettings&);

// False + reason when the text is not a settings text of a known version
// (`out` is then left as it was). True with a non-empty reason when the text
// was read but something in it was ignored (a key this version does not
// know).
bool ParseSettings(const char* data, std::size_t size, ProgramSettings& out, std::string& reason);

// The code page a text names: a decimal number from 1 to 65535, else 0.
unsigned codePageNumber(const std::string& text);

// Empty when the builder may write these settings, else the message (silent
// without a destination, control characters in a title, a run command whose
// program would lie outside the destination, a value past its length, ...).
std::string CheckSettings(const ProgramSettings&);

// The longest values CheckSettings lets through, in UTF-16 units; the
// destination's with each placeholder counted as a 260-character folder.
constexpr std::size_t maximumTitleLength = 260;
constexpr std::size_t maximumMessageLength = 4096;
constexpr std::size_t maximumDestinationLength = 32767;
constexpr std::size_t maximumRunLength = 32767;

// The folders the destination's placeholders stand for, as the system
// gives them; an empty one is a folder the system could not name.
struct KnownFolders {
  std::string temp;        // %TEMP%
  std::string desktop;     // %DESKTOP%
  std::string documents;   // %DOCUMENTS%
  std::string downloads;   // %DOWNLOADS%
  std::string programDir;  // %PROGRAMDIR%: the folder the program runs from
  std::string name;        // %NAME%: the program's file name without ".exe"
};

// The destination with its placeholders replaced. Text between percent
// signs that names no placeholder stays as it is. False, with the
// placeholder in `missing`, when a placeholder's folder is empty.
bool ExpandDestination(const std::string& dest, const KnownFolders& folders, std::string& out,
                       std::string& missing);

// The program a run command names (its first token, split as Windows splits
// a command line: quoted, or up to the first blank) and the rest of the
// line. False when there is no program or when it would lie outside the
// destination (absolute, a drive, a ".." step, a character Windows refuses
// in names): the program is only ever looked for inside the destination.
bool SplitRunCommand(const std::string& run, std::string& program, std::string& arguments);

}  // namespace settings
