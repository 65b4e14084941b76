// The builder's window: a zip path typed, browsed for, dropped or given on
// the command line, and the button that turns that zip into a
// self-extracting program beside it. The controls are the form's, named as on
// the form; the handlers are implemented once, here, and run the same way by
// the Windows window and by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/conversion.h"
#include "ui/controls.h"

class TForm1 {
 public:
  // `argument` is the first command-line argument (empty when there is
  // none); `programPath` the builder's own program file, whose folder holds
  // the help file; `engine` the engine program written for each conversion;
  // `dialogs` the builder's own dialogs (none: Settings1 is disabled).
  TForm1(ui::TApplication& application, std::string argument, std::string programPath,
         builder::EngineImage engine, ui::TBuilderDialogs* dialogs = nullptr);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // --- The form's components -----------------------------------------------
  std::string Caption;
  ui::TGroupBox GroupBox1;
  ui::TEdit Edit1;
  ui::TButton Button2;
  ui::TSpeedButton zipexe;
  ui::TOpenDialog OpenDialog1;
  ui::TMenuItem Options1;
  ui::TMenuItem Settings1;
  ui::TMenuItem Infos1;
  ui::TMenuItem Help1;
  ui::TMenuItem N1;
  ui::TMenuItem Exit1;

  // Whether files dropped from the shell reach WMDropFiles; set once the
  // window's creation has ended.
  bool AcceptsDroppedFiles = false;

  // What every conversion writes into the program beyond the engine and the
  // zip, as Settings1's dialog last set it; nothing at start.
  builder::ProgramOptions ProgramOptions;

  // --- Events --------------------------------------------------------------
  void FormCreate();
  // Raised by every change of Edit1's text, the user's and the handlers'.
  void Edit1Change();
  void Button2Click();
  // The full paths of the dropped files, in the order the shell gives them.
  void WMDropFiles(const std::vector<std::string>& files);
  void zipexeClick();
  // The Settings dialog, shown again with what was typed until its fields
  // can be written or it is cancelled.
  void Settings1Click();
  void Infos1Click();
  void Help1Click();
  void Exit1Click();

  // The texts Help1 and Infos1 show.
  static const char* const HelpText;
  static const char* const InformationText;
  // A program at least this large is written with its progress in the
  // caption ("37% - Morvane"): below it a conversion ends within a moment.
  static constexpr std::uint64_t ProgressFrom = 32u << 20;

 private:
  void setEdit1Text(const std::string& text);
  // builder::ConvertZip, with a large program's progress shown.
  std::string convertShowingProgress(const std::string& zip, const std::string& exe,
                                     std::vector<std::string>& warnings);

  ui::TApplication& application_;
  std::string argument_;
  std::string programPath_;
  builder::EngineImage engine_;
  ui::TBuilderDialogs* dialogs_;
  // Set while a conversion runs and the window answers its messages: no
  // second conversion, file choice or settings change starts meanwhile.
  bool converting_ = false;
};
