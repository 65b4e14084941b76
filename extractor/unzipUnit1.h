// The engine's window: it lists the archive embedded in the program and
// extracts the selected entries or all of them. The controls are the form's,
// named as on the form; every command is implemented once, here, and run the
// same way by the Windows window, by the command line and by the tests.
//
// The engine, by file: unzipUnit1.h (this window class and its commands),
// command_line.h (the switches, run headlessly), pe_resource.h (RCDATA 1 in
// a program file, read through common/pe_format.h). The archive itself is
// read by archive/, files and system calls go through platform/, controls
// are ui/'s objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/failure_reason.h"
#include "common/program_settings.h"
#include "platform/engine_services.h"
#include "platform/mapped_file.h"
#include "ui/controls.h"

struct TZipArchive;
struct TZipItem;

// Where the archive bytes come from: the program's own RCDATA resource 1 on
// Windows, any block the caller supplies elsewhere. The steps can fail one
// by one, as the resource functions do.
using ArchiveLocator = Callback<platform::EmbeddedArchive(const void*& bytes, std::uint32_t& size)>;

// The program's other resources, by name (platform::findNamedResource for
// the program's own; none for an archive given on the command line). Plain
// functions: the engine has no other kind to give, and each callback
// signature costs it code.
using ResourceFinder = bool (*)(const char* name, const void*& bytes, std::uint32_t& size);

// Starts a program (platform::startProgram's contract).
using ProgramStarter = bool (*)(const std::string& program, const std::string& commandLine,
                                const std::string& folder, bool wait, std::uint32_t& exitStatus);

class Tunzip_f {
 public:
  // Indexes of the message texts, the keys of section String of the
  // language file.
  enum : int {
    textNotIncluded = 0,
    textCannotLoad = 1,
    textCannotLock = 2,
    textCannotOpen = 3,
    textNoCount = 4,
    textEmpty = 5,
    textCorrupted = 6,
    textUnzipFailed = 7,
    textOverwrite1 = 8,
    textOverwrite2 = 9,
    textSelectFolder = 10,
    textSelected1 = 11,
    textSelected2 = 12,
    textCount = 13,
  };

  Tunzip_f(ui::TApplication& application, std::string programPath, ArchiveLocator locator);
  Tunzip_f(const Tunzip_f&) = delete;
  Tunzip_f& operator=(const Tunzip_f&) = delete;

  // --- The form's components -----------------------------------------------
  std::string Caption;
  ui::TToolButton ToolButton2;  // extract selected
  ui::TToolButton ToolButton8;  // separator
  ui::TToolButton ToolButton4;  // extract all
  ui::TGroupBox GroupBox2;      // destination
  ui::TSpeedButton SpeedButton1;
  ui::TEdit Edit2;
  ui::TSpeedButton SpeedButton2;
  ui::TGroupBox GroupBox1;  // options
  ui::TCheckBox usedir;
  ui::TLabel Label2;
  ui::TComboBox overwrite;
  ui::TListView ListView1;
  ui::TStatusBar StatusBar1;
  ui::TProgressBar ProgressBar1;
  ui::TMenuItem extraire1;
  ui::TMenuItem extrairetout1;
  ui::TMenuItem Options1;
  ui::TMenuItem Infos1;
  ui::TMenuItem N1;
  ui::TMenuItem Exit1;

  // String 0 to String 12.
  std::string Strings[textCount];

  // The system's date and time separators for the date column.
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";

  // --- Events and commands -------------------------------------------------
  void FormCreate();
  void FormShow();
  void listArchive();
  void setStatus(const std::string& text);
  void ListView1SelectItem();
  void ListView1Change();
  void PopupMenu1Popup();
  void extraire1Click();
  void extrairetout1Click();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void Infos1Click();
  void Exit1Click();

  // Reads every entry to its end and checks its CRC-32, writing nothing: the
  // command line's test switch.
  void testAll();

  bool mayWrite(const std::string& path);
  // False for a name that must not be extracted (paths::entryNameProblem
  // with this system's rules, once the name is made a path); targetProblem
  // says why.
  bool targetPath(const std::string& name, std::string& path) const;
  failure::Reason targetProblem(const std::string& name, std::string& path) const;

  static std::string formatSize(std::uint64_t bytes);
  std::string dateText(std::uint64_t fileTime) const;

  // The language file is read from this folder; the program's folder by
  // default.
  std::string languageFilePath() const;

  // --- What the sender chose (the SETTINGS resource) ------------------------
  // Where FormCreate looks for SETTINGS and LANGUAGE; none: neither is read.
  ResourceFinder CarriedResource = nullptr;
  // Read by FormCreate; as default-constructed when the program carries none
  // or carries settings that cannot be read (said in the status bar).
  settings::ProgramSettings Settings;
  // Whether a complete "Extract all" starts the settings' run command: the
  // window's does, the command line's only when asked (--run-after).
  bool RunAfterExtractAll = false;
  ProgramStarter StartProgram;
  // The run command: started (its exit status, when waited for), or could
  // not be started.
  bool ran = false;
  std::uint32_t runExitStatus = 0;
  bool runFailed = false;
  // Set by a Cancel button while a command runs: the command stops after
  // the entry at hand.
  bool Cancelled = false;

  // What the commands met, for exit statuses: the archive could not be
  // used (String 0 to 5 shown), or some entry failed (String 6 or 7).
  bool archiveFailed = false;
  bool entryFailed = false;

  // Workers of an extraction at most, and how much of a mapped archive is
  // read before it is released.
  static constexpr unsigned maximumWorkers = 8;
  static constexpr std::int64_t releaseStep = 4 << 20;

  // Every text put into status panel 0 is also passed here, with the name of
  // the entry it concerns when there is one (the console prints them).
  Callback<void(const std::string& text, const std::string& entryName)> OnStatus;
  // Why the entry of the text being reported failed, while OnStatus runs
  // (the console prints it after the text); none when no reason is known.
  failure::Reason StatusReason = failure::Reason::none;

  // The file the archive is mapped from, when it is one: the bytes an
  // extraction has read are released from it every few megabytes.
  platform::MappedFile* ArchiveFile = nullptr;

  // Shows message `text` (String 0 to 12) in the status bar, about an
  // entry and why when there are.
  void report(int text, const std::string& entryName = std::string(),
              failure::Reason reason = failure::Reason::none);

 private:
  // Opens the archive and answers its entry count; no handle (and the
  // failure shown) when it cannot be opened, counted or is empty.
  std::int32_t openAndCount(TZipArchive*& handle);
  void loadLanguage();
  void loadSettings();
  std::string expandedDestination();
  void startRunCommand();
  TZipArchive* openOwnArchive();
  // The extraction commands' loop over the open archive: its `count` first
  // entries, or the entries of `names`. Without a question to ask, the
  // entries are extracted by worker threads; messages, progress and folders
  // stay in this thread.
  void extractEntries(TZipArchive* handle, std::size_t count, const std::vector<std::string>* names);
  unsigned workerCount() const;

  // The sum of the size column over the selected rows, kept as rows are
  // selected and deselected.
  std::uint64_t selectedSize_ = 0;
  // The folder of the entry extracted last, made or found there.
  std::string madeFolder_;
  // The block of the archive opened last.
  const void* archiveBytes_ = nullptr;
  std::uint32_t archiveSize_ = 0;
  ui::TApplication& application_;
  std::string programPath_;
  // Why the settings were ignored or could not all be used; shown once the
  // language is read.
  std::string settingsProblem_;
  // The program's file name without its extension, as written (%NAME%).
  std::string programName_;
  ArchiveLocator locator_;
};
