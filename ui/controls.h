// The few form and control classes the windows are described with. These
// objects hold state only: handlers read and write their properties, tests
// do the same headlessly, and the Win32 backend keeps real controls in step
// with them (it reads them back whenever the application handles messages)
// and turns window messages into their events.
//
// The UI layer, by file: controls.h (these objects, headless), win32/ (the
// Win32 backend: application.h the message loop and the standard dialogs,
// window_support.h the base both main windows are built on (class
// registration, centred creation, DPI, focus, tool tips, menus, subclassing,
// the window procedure, running the form's handlers), builder_window.h and
// engine_window.h each window's own controls, layout and events,
// confirm_dialog.h the question box).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/callback.h"

namespace ui {

using TNotifyEvent = Callback<void()>;

struct TMenuItem {
  std::string Caption;
  bool Enabled = true;
  TNotifyEvent OnClick;

  void Click() const {
    if (Enabled && OnClick) OnClick();
  }
};

struct TToolButton {
  std::string Hint;
  int ImageIndex = -1;
  bool Enabled = true;
  TNotifyEvent OnClick;

  void Click() const {
    if (Enabled && OnClick) OnClick();
  }
};

struct TSpeedButton {
  std::string Caption;
  std::string Hint;
  bool Enabled = true;
  TNotifyEvent OnClick;

  void Click() const {
    if (Enabled && OnClick) OnClick();
  }
};

// A push button: it takes the keyboard focus, unlike a speed button.
struct TButton {
  std::string Caption;
  std::string Hint;
  bool Enabled = true;
  TNotifyEvent OnClick;

  void Click() const {
    if (Enabled && OnClick) OnClick();
  }
};

struct TEdit {
  std::string Text;
};

struct TCheckBox {
  std::string Caption;
  bool Checked = false;
};

// A drop-down list: Items in order, ItemIndex the selected one or -1.
struct TComboBox {
  std::vector<std::string> Items;
  int ItemIndex = -1;
};

struct TLabel {
  std::string Caption;
};

struct TGroupBox {
  std::string Caption;
};

struct TListColumn {
  std::string Caption;
  int Width = 50;
};

struct TListItem {
  std::string Caption;
  std::vector<std::string> SubItems;
  int ImageIndex = -1;
  bool Selected = false;
};

// A list view in report mode with multiple selection. Changes made through
// its methods raise OnChange (a row was added or changed, or its selection
// changed) and OnSelectItem (a row was selected or deselected), as the
// common control's notifications do.
class TListView {
 public:
  std::vector<TListColumn> Columns;
  Callback<void(std::size_t row, bool selected)> OnSelectItem;
  Callback<void(std::size_t row)> OnChange;

  std::size_t Count() const { return rows_.size(); }
  const TListItem& Item(std::size_t row) const { return rows_[row]; }
  int SelCount() const { return selCount_; }
  // The first selected row, or -1.
  int Selected() const;

  // Adds a row holding `item`; its caption, sub-items and image count as a
  // change of the new row.
  void Add(TListItem item);
  void Clear();
  void SetSelected(std::size_t row, bool selected);

  // Raised by every change, for the backend: the rows must be shown anew.
  std::size_t Revision() const { return revision_; }

 private:
  void changed(std::size_t row);

  std::vector<TListItem> rows_;
  // Kept as rows change: selecting every row of a long list raises one event
  // a row, and each must not count the rows again.
  int selCount_ = 0;
  std::size_t revision_ = 0;
};

// A status bar's panel holds what a list column does, and one type makes
// the engine carry the vector's growth code once rather than twice.
using TStatusPanel = TListColumn;

struct TStatusBar {
  std::vector<TStatusPanel> Panels;
};

struct TProgressBar {
  int Min = 0;
  int Max = 100;
  int Position = 0;
};

// The file-open dialog's settings and its result. Filter holds pairs of a
// description and its patterns, all separated by '|'
// ("Zip Files (*.zip)|*.zip|All Files (*.*)|*.*"); FileName is the full path
// of the file chosen last, and the one the dialog starts from.
struct TOpenDialog {
  enum Option : unsigned {
    ofHideReadOnly = 1u << 0,
    ofPathMustExist = 1u << 1,
    ofFileMustExist = 1u << 2,
    ofEnableSizing = 1u << 3,
  };
  std::string Filter;
  std::string FileName;
  unsigned Options = 0;
};

// The fields of the builder's Settings dialog: what the program it makes
// shows and does, as the user types it. VersionInfo holds one KEY=VALUE a
// line; Silent is 0 (no), 1 (with its progress) or 2 (quiet).
struct TSettingsFields {
  std::string Title;
  std::string IconFile;
  std::string VersionInfo;
  std::string Destination;
  std::string RunCommand;
  bool RunWait = false;
  std::string Message;
  int Silent = 0;
  std::string LanguageFile;
  bool Administrator = false;  // the program asks for administrator rights
};

// The builder's own dialogs, apart from TApplication: the engine, copied
// into every program made, carries no trace of them.
class TBuilderDialogs {
 public:
  virtual ~TBuilderDialogs() = default;
  // The Settings dialog over `fields`; true with the fields as edited when
  // the user chooses OK, false when cancelled.
  virtual bool EditSettings(TSettingsFields& fields) = 0;
};

// Answers of the question about a file already there: Yes or No for this
// file, Yes to all or No to all for it and every other of the command,
// Cancel to stop the command. A box closed without a choice gives `closed`.
enum class Answer { yes, no, closed, yesToAll, noToAll, cancel };

// The question's buttons: Yes, Yes to all, No, No to all, Cancel.
constexpr int answerCaptionCount = 5;

// The application object: the seam through which windows reach the message
// loop and the standard dialogs. The Win32 backend shows real ones; tests and
// consoles answer from a script.
class TApplication {
 public:
  std::string Title;
  // The help file the help commands refer to; set by the window that needs
  // it, at each use.
  std::string HelpFile;

  // The captions of the question's buttons (Yes, Yes to all, No, No to all,
  // Cancel), from the language table of the window that asks.
  std::string AnswerCaptions[answerCaptionCount];

  // Lets the window messages that are waiting be handled.
  virtual void ProcessMessages() = 0;
  // The question about a file already there: Yes (the default), Yes to
  // all, No (the Escape key), No to all and Cancel, where a window can ask
  // them all; Yes and No only on a console.
  virtual Answer Confirm(const std::string& text) = 0;
  // An information box with one OK button.
  virtual void Information(const std::string& text) = 0;
  // The folder chooser; false when cancelled.
  virtual bool ChooseFolder(const std::string& title, std::string& folder) = 0;
  // An error box with one OK button. Where there is no box to show, it is
  // reported the way information is.
  virtual void Error(const std::string& text) { Information(text); }
  // The file-open dialog with the dialog's filter, options and starting
  // file; true with dialog.FileName set to the chosen file's full path,
  // false when cancelled (and always where there is no dialog to show).
  virtual bool OpenFile(TOpenDialog& dialog) { return false; }
  // Closes the main window, which ends the program.
  virtual void CloseMainWindow() = 0;

 protected:
  // Never deleted through this interface: a virtual destructor would make
  // every application carry a deleting destructor and a table entry.
  ~TApplication() = default;
};

}  // namespace ui
