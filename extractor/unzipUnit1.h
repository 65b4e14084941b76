// The engine's window: it lists the archive embedded in the program and
// extracts the selected entries or all of them. The controls are the form's,
// named as on the form; the commands themselves are the engine's
// (extraction.h): the form turns what is on screen into their requests and
// shows what they report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extractor/extraction.h"
#include "ui/controls.h"

class Tunzip_f {
 public:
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

  // The engine's commands, run on what the form shows: its messages go to
  // the status bar, its progress to the progress bar.
  EngineCommands commands;
  // String 0 to String 19, the commands' texts.
  std::string (&Strings)[textCount] = commands.Strings;
  // The question's buttons (Yes, Yes to all, No, No to all, Cancel), which
  // the application that asks it holds.
  std::string (&AnswerCaptions)[ui::answerCaptionCount];
  // Set to stop the command at hand after its entry (the window's close
  // button does, before the window closes).
  bool& Cancelled = commands.Cancelled;

  // What is on screen as a request: the destination, the path option and
  // the overwrite list (Ask before, OverWrite, Skip; no item: overwrite).
  ExtractionRequest request() const;

  // Whether a complete "Extract all" starts the settings' run command: the
  // window's does, silent mode's too.
  bool RunAfterExtractAll = false;

  // Every message of the commands put into status panel 0 is also passed
  // here, with the name of the entry it concerns when there is one. (The
  // counts at the end of an extraction are not a message.)
  Callback<void(const std::string& text, const std::string& entryName)> OnStatus;

 private:
  void loadLanguage(const platform::IniFile& file);
  void readRequest(ExtractionRequest& request) const;
  void show(const EntryOutcome& outcome);
  void extract(std::vector<std::string> names);

  // The sum of the size column over the selected rows, kept as rows are
  // selected and deselected.
  std::uint64_t selectedSize_ = 0;
  ui::TApplication& application_;
};
