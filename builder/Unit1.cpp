#include "builder/Unit1.h"

#include "common/paths.h"

#include <algorithm>
#include <utility>

namespace {

const char* const zipFilter = "Zip Files (*.zip)|*.zip|All Files (*.*)|*.*";
const char* const helpFileName = "morvane.hlp";

// The shell hands a dropped file's name over in a buffer of this many
// characters, its terminating zero included.
constexpr std::size_t dropBufferSize = 260;

// From the file name's last '.' on, lower-cased; empty when the file name
// has no '.'.
std::string lowerExtension(const std::string& path) {
  const std::size_t dot = paths::extensionStart(path);
  if (dot == std::string::npos) return std::string();
  std::string extension = path.substr(dot);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

bool isZipName(const std::string& path) { return lowerExtension(path) == ".zip"; }

// A multi-line edit box holds CR LF line ends; the options hold LF.
std::string withLineFeeds(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
    out += text[k];
  }
  return out;
}

std::string withCarriageReturns(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

ui::TSettingsFields fieldsOf(const builder::ProgramOptions& options) {
  ui::TSettingsFields fields;
  fields.Title = options.settings.title;
  fields.IconFile = options.iconPath;
  for (const auto& [key, value] : options.versionInfo) fields.VersionInfo += key + "=" + value + "\r\n";
  fields.Destination = options.settings.dest;
  fields.RunCommand = options.settings.run;
  fields.RunWait = options.settings.runWait;
  fields.Message = withCarriageReturns(options.settings.message);
  fields.Silent = static_cast<int>(options.settings.silent);
  fields.LanguageFile = options.languagePath;
  fields.Administrator = options.administrator;
  return fields;
}

// The options the fields stand for, or why they cannot be written.
std::string optionsOf(const ui::TSettingsFields& fields, builder::ProgramOptions& options) {
  options = builder::ProgramOptions();
  options.settings.title = fields.Title;
  options.iconPath = fields.IconFile;
  const std::string lines = withLineFeeds(fields.VersionInfo);
  std::size_t number = 0;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      return "Version information, line " + std::to_string(number) + ": write KEY=VALUE, for example CompanyName=My firm.";
    }
    options.versionInfo.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  options.settings.dest = fields.Destination;
  options.settings.run = fields.RunCommand;
  options.settings.runWait = fields.RunWait;
  options.settings.message = withLineFeeds(fields.Message);
  options.settings.silent = fields.Silent == 2   ? settings::Silent::quiet
                            : fields.Silent == 1 ? settings::Silent::progress
                                                 : settings::Silent::off;
  options.languagePath = fields.LanguageFile;
  options.administrator = fields.Administrator;
  return builder::CheckProgramOptions(options);
}

}  // namespace

const char* const TForm1::InformationText = "Morvane 1.0 : Zip Self Extractor Converter";

const char* const TForm1::HelpText =
    "Morvane turns a zip archive into a self-extracting program.\r\n"
    "\r\n"
    "1. Name the zip file: type its path, choose it with the \"...\" button, "
    "or drop it on this window.\r\n"
    "2. Click \"Zip >> EXE\". The program is written beside the zip, under the "
    "zip's name with the extension .exe (backup.zip gives backup.exe); a file "
    "already there is replaced.\r\n"
    "\r\n"
    "Options > Settings... shapes the programs made next: their window's "
    "title, icon and version information, the destination they propose "
    "(%TEMP%, %DESKTOP%, %DOCUMENTS%, %DOWNLOADS%, %PROGRAMDIR% and %NAME% "
    "stand for those folders and the program's name), a program of the zip "
    "to start after extracting, a message shown first, extraction without "
    "questions, and a language file carried inside them.\r\n"
    "\r\n"
    "Command line: morvane C:\\folder\\backup.zip converts backup.zip at once "
    "and then opens this window (morvane -- NAME for a name starting with '-'); "
    "morvane /? (or -h, --help) shows this text, morvane --version the version.\r\n"
    "\r\n"
    "The program made lists the archive and extracts it into a folder its "
    "user chooses. Its texts are in English; a language file named "
    "selvik.lng, placed beside the program made, replaces them (an INI file "
    "with the sections [String], [Menu], [Hint] and [Caption], described in "
    "the README that comes with Morvane). Distribute it with the program.";

TForm1::TForm1(ui::TApplication& application, std::string argument, std::string programPath,
               builder::EngineImage engine, ui::TBuilderDialogs* dialogs)
    : application_(application),
      argument_(std::move(argument)),
      programPath_(std::move(programPath)),
      engine_(engine),
      dialogs_(dialogs) {
  Caption = "Morvane";
  GroupBox1.Caption = "Zip Filename";
  Button2 = {"...", "Select Zip file", true, [this] { Button2Click(); }};
  zipexe = {"Zip >> EXE", "Start convert", false, [this] { zipexeClick(); }};
  OpenDialog1.Options = ui::TOpenDialog::ofHideReadOnly | ui::TOpenDialog::ofPathMustExist |
                        ui::TOpenDialog::ofFileMustExist | ui::TOpenDialog::ofEnableSizing;
  Options1 = {"&Options", true, nullptr};
  Settings1 = {"&Settings...", dialogs_ != nullptr, [this] { Settings1Click(); }};
  Infos1 = {"&Infos", true, [this] { Infos1Click(); }};
  Help1 = {"&Help", true, [this] { Help1Click(); }};
  N1 = {"-", true, nullptr};
  Exit1 = {"&Exit", true, [this] { Exit1Click(); }};
}

void TForm1::setEdit1Text(const std::string& text) {
  Edit1.Text = text;
  Edit1Change();
}

void TForm1::FormCreate() {
  // The argument is taken as it is, whatever its extension: a command line
  // is the user's explicit choice.
  if (!argument_.empty()) {
    setEdit1Text(argument_);
    zipexeClick();
  }
  AcceptsDroppedFiles = true;
}

void TForm1::Edit1Change() { zipexe.Enabled = !converting_ && !Edit1.Text.empty(); }

void TForm1::Button2Click() {
  if (converting_) return;
  OpenDialog1.Filter = zipFilter;
  if (!application_.OpenFile(OpenDialog1)) return;
  // "All Files" lets any file be picked; only a zip is taken.
  if (isZipName(OpenDialog1.FileName)) setEdit1Text(OpenDialog1.FileName);
}

void TForm1::WMDropFiles(const std::vector<std::string>& files) {
  std::string name = files.empty() ? std::string() : files.front();
  // A longer name would arrive cut short, naming another file than the one
  // dropped. The buffer counts UTF-16 characters, as the shell does: a
  // character outside the basic plane takes two.
  std::size_t characters = 0;
  for (unsigned char byte : name) {
    if ((byte & 0xC0) != 0x80) characters += byte >= 0xF0 ? 2 : 1;
  }
  if (characters >= dropBufferSize) name.clear();
  setEdit1Text(isZipName(name) ? name : std::string());
}

void TForm1::zipexeClick() {
  if (converting_) return;
  if (engine_.Data == nullptr || engine_.Size == 0) {
    application_.Error("Morvane carries no engine program (its resource SFX is missing): nothing was written.");
    return;
  }
  // A file manager's "Copy as path" gives the path in double quotation
  // marks, which no file name holds at either end.
  std::string zip = Edit1.Text;
  if (zip.size() >= 2 && zip.front() == '"' && zip.back() == '"') zip = zip.substr(1, zip.size() - 2);
  const std::string exe = builder::OutputPathFor(zip);
  std::vector<std::string> warnings;
  const std::string refused = convertShowingProgress(zip, exe, warnings);
  if (!refused.empty()) {
    application_.Error(refused);
    return;
  }
  // The program is made; entries it will refuse are named with the success,
  // as the user may still want to send it for the rest.
  std::string text = builder::SuccessText(exe);
  for (const std::string& warning : warnings) text += "\r\n\r\nWarning: " + warning;
  application_.Information(text);
}

std::string TForm1::convertShowingProgress(const std::string& zip, const std::string& exe,
                                           std::vector<std::string>& warnings) {
  // A large zip takes seconds: the caption says how much of the program is
  // written, at each whole percent, and the window keeps answering (it can
  // be moved, and a close waits for the program to be complete).
  const std::string caption = Caption;
  const bool button2Enabled = Button2.Enabled, settingsEnabled = Settings1.Enabled;
  int shownPercent = -1;
  const builder::ConversionProgress progress = [&](std::uint64_t written, std::uint64_t expected) {
    if (expected < ProgressFrom) return;
    const int percent = static_cast<int>(std::min<std::uint64_t>(written, expected) * 100 / expected);
    if (percent == shownPercent) return;
    if (shownPercent < 0) {
      converting_ = true;
      zipexe.Enabled = Button2.Enabled = Settings1.Enabled = false;
    }
    shownPercent = percent;
    Caption = std::to_string(percent) + "% - " + caption;
    application_.ProcessMessages();
  };
  std::string refused = builder::ConvertZip(zip, exe, engine_, ProgramOptions, &warnings, progress);
  if (shownPercent >= 0) {
    converting_ = false;
    Caption = caption;
    Button2.Enabled = button2Enabled;
    Settings1.Enabled = settingsEnabled;
    Edit1Change();
  }
  return refused;
}

void TForm1::Settings1Click() {
  if (converting_) return;
  if (dialogs_ == nullptr) return;
  ui::TSettingsFields fields = fieldsOf(ProgramOptions);
  while (dialogs_->EditSettings(fields)) {
    builder::ProgramOptions edited;
    const std::string refused = optionsOf(fields, edited);
    if (refused.empty()) {
      ProgramOptions = std::move(edited);
      return;
    }
    application_.Error(refused);
  }
}

void TForm1::Infos1Click() { application_.Information(InformationText); }

void TForm1::Help1Click() {
  // Windows no longer has a help engine for .hlp files; the file's name and
  // place are kept for whatever the system may open, and the text is shown.
  application_.HelpFile = paths::folderPart(programPath_) + helpFileName;
  application_.Information(HelpText);
}

void TForm1::Exit1Click() { application_.CloseMainWindow(); }
