// The engine's main window on Windows: the real controls that show the
// components of the form Tunzip_f, kept in step with them, and the window
// messages turned into the form's events.
//
// The form is reached through EngineForm, references to its components, so
// that ui/ does not depend on the extractor that defines the form.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/win32/application.h"
#include "ui/win32/window_support.h"

namespace ui::win32 {

struct EngineForm {
  std::string& Caption;
  TToolButton& ToolButton2;
  TToolButton& ToolButton8;
  TToolButton& ToolButton4;
  TGroupBox& GroupBox2;
  TSpeedButton& SpeedButton1;
  TEdit& Edit2;
  TSpeedButton& SpeedButton2;
  TGroupBox& GroupBox1;
  TCheckBox& usedir;
  TLabel& Label2;
  TComboBox& overwrite;
  TListView& ListView1;
  TStatusBar& StatusBar1;
  TProgressBar& ProgressBar1;
  TMenuItem& extraire1;
  TMenuItem& extrairetout1;
  TMenuItem& Options1;
  TMenuItem& Infos1;
  TMenuItem& N1;
  TMenuItem& Exit1;
  TNotifyEvent PopupMenu1Popup;
};

// The components of any form that names them as Tunzip_f does.
template <class Form>
EngineForm engineFormOf(Form& form) {
  return EngineForm{form.Caption,      form.ToolButton2,  form.ToolButton8,  form.ToolButton4,
                    form.GroupBox2,    form.SpeedButton1, form.Edit2,        form.SpeedButton2,
                    form.GroupBox1,    form.usedir,       form.Label2,       form.overwrite,
                    form.ListView1,    form.StatusBar1,   form.ProgressBar1, form.extraire1,
                    form.extrairetout1, form.Options1,    form.Infos1,       form.N1,
                    form.Exit1,        [&form] { form.PopupMenu1Popup(); }};
}

class EngineWindow : public FormWindow {
 public:
  EngineWindow(Application& application, EngineForm form);
  ~EngineWindow() override;
  EngineWindow(const EngineWindow&) = delete;
  EngineWindow& operator=(const EngineWindow&) = delete;

  // Creates the window and its controls, centred on the screen, not yet
  // shown; false when Windows refuses.
  bool create();
  void show(int showCommand);

  // Runs a handler of the form as window events run them: an exception is
  // shown in a message box and the program goes on, and the controls are
  // brought in step afterwards.

  void synchronise() override { push(false); }
  void synchroniseWhileBusy() override { push(true); }

 private:
  template <class Window>
  friend LRESULT CALLBACK windowProcedureOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  bool onCreate();
  void onSize();
  void onGetMinMaxInfo(MINMAXINFO& limits) const;
  void onCommand(int id, int code);
  LRESULT onNotify(const NMHDR& header);
  void onContextMenu(HWND from, LPARAM position);
  void onDpiChanged(UINT dpi, const RECT& suggested);
  void onDestroy();
  void releaseResources();

  // From the controls to the form's objects, as the user changes them.
  void pullSelection(int row, bool selected);
  void pullAllSelections();
  const char* hintText(const NMHDR& header);

  // From the form's objects to the controls; rows only added to the list
  // wait for the next batch when `batchRows` is set.
  void push(bool batchRows);
  void pushList(bool batchRows);
  void insertRow(std::size_t row);
  void pushMenuItem(HMENU menu, UINT id, const TMenuItem& item);
  void placeProgressBar();
  void applyFont();

  int scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

  EngineForm form_;

  HWND toolBar_ = nullptr;
  HWND groupBox2_ = nullptr;
  HWND speedButton1_ = nullptr;
  HWND edit2_ = nullptr;
  HWND speedButton2_ = nullptr;
  HWND groupBox1_ = nullptr;
  HWND usedir_ = nullptr;
  HWND label2_ = nullptr;
  HWND overwrite_ = nullptr;
  HWND listView_ = nullptr;
  HWND statusBar_ = nullptr;
  HWND progressBar_ = nullptr;
  HWND toolTips_ = nullptr;
  // The control that had the focus when the window was last deactivated.
  HWND focused_ = nullptr;
  HMENU menuBar_ = nullptr;
  HMENU optionsMenu_ = nullptr;
  HMENU popupMenu_ = nullptr;
  HIMAGELIST imageList_ = nullptr;
  HFONT font_ = nullptr;
  HICON chooseFolderIcon_ = nullptr;
  UINT dpi_ = 96;

  // Handlers running (nested through ProcessMessages); the window is closed
  // only once the outermost has returned.
  // Notifications raised by our own changes to the controls are not user
  // edits.
  bool pushing_ = false;
  // Everything is pushed at the first synchronisation and after a DPI
  // change.
  bool pushAll_ = true;
  // When rows were last added to the list control (GetTickCount).
  DWORD rowsPushedAt_ = 0;

  // What the controls show, to push only what changed.
  struct Shown {
    std::string caption;
    std::string groupBox2, groupBox1, usedirCaption, label2, speedButton2Caption;
    bool speedButton1Enabled = true, speedButton2Enabled = true;
    bool toolButton2Enabled = true, toolButton4Enabled = true;
    int toolButton2Image = -1, toolButton4Image = -1;
    std::string edit2;
    bool usedirChecked = false;
    std::vector<std::string> overwriteItems;
    int overwriteIndex = -1;
    std::vector<std::string> columnCaptions;
    std::vector<int> columnWidths;
    std::vector<std::string> panelTexts;
    std::vector<int> panelWidths;
    int progressMin = 0, progressMax = 0, progressPosition = -1;
    // Captions and enabled states of the menu items: Options1, Infos1,
    // Exit1, extraire1, extrairetout1. The states are ints: std::vector<int>
    // is compiled in already, std::vector<bool> would bring its own code.
    std::vector<std::string> menuCaptions;
    std::vector<int> menuEnabled;
    std::size_t listRevision = 0;
    std::size_t listCount = 0;
  } shown_;

  std::string tipText_;
  std::vector<wchar_t> tipTextWide_;
};

}  // namespace ui::win32
