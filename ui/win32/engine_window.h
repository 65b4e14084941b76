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
  // Stops the command at hand after its entry.
  bool& Cancelled;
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
                    form.Exit1,        form.Cancelled,    [&form] { form.PopupMenu1Popup(); }};
}

// The window's controls and the resources it made: a base that the window
// value-initialises, which zeroes it as one block, where members with
// initialisers cost the x86 engine a store each.
struct EngineControls {
  HWND toolBar_;
  HWND groupBox2_;
  HWND speedButton1_;
  HWND edit2_;
  HWND speedButton2_;
  HWND groupBox1_;
  HWND usedir_;
  HWND label2_;
  HWND overwrite_;
  HWND listView_;
  HWND statusBar_;
  HWND progressBar_;
  HMENU popupMenu_;
  HIMAGELIST imageList_;
  HFONT font_;
  HICON chooseFolderIcon_;
};

class EngineWindow final : public FormWindowOf<EngineWindow>, private EngineControls {
 public:
  EngineWindow(Application& application, EngineForm form);
  ~EngineWindow();

  // Creates the window and its controls, centred on the screen, not yet
  // shown; false when Windows refuses.
  bool create();

 private:
  friend class FormWindowOf<EngineWindow>;

  SIZE designSize() const { return SIZE{scale(designWidth), scale(designHeight)}; }
  bool onCreate();
  void applyFonts();
  void onSize();
  void onGetMinMaxInfo(MINMAXINFO& limits) const;
  void onCommand(int id, int code);
  LRESULT onNotify(const NMHDR& header);
  const std::string* hintFor(const NMHDR& request);
  // The list first takes the keys: arrows select rows, the menu key opens
  // the pop-up menu.
  HWND initialFocus() const { return listView_; }
  void push(bool all, bool busy);
  void releaseResources();
  bool ownMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  LRESULT controlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

  // The window's outer size at 96 DPI.
  enum : int { designWidth = 500, designHeight = 357 };

  // Creation, part by part. The parts, like the steps of push below, are
  // compiled into their one caller: in the engine a call for each would
  // only add size.
  [[gnu::always_inline]] inline void createImageList();
  [[gnu::always_inline]] inline void createToolBar();
  [[gnu::always_inline]] inline void createDestinationGroup();
  [[gnu::always_inline]] inline void createOptionsGroup();
  [[gnu::always_inline]] inline void createListView();
  [[gnu::always_inline]] inline void createStatusBar();

  void onContextMenu(HWND from, LPARAM position);

  // From the controls to the form's objects, as the user changes them.
  void pullSelection(int row, bool selected);
  void pullAllSelections();

  // From the form's objects to the controls, part by part.
  [[gnu::always_inline]] inline void pushToolBar(bool all);
  [[gnu::always_inline]] inline void pushDestinationGroup(bool all);
  [[gnu::always_inline]] inline void pushOptionsGroup(bool all);
  [[gnu::always_inline]] inline void pushColumns(bool all);
  // Rows only added to the list wait for the next batch when `batchRows`
  // is set.
  void pushList(bool batchRows);
  [[gnu::always_inline]] inline void pushStatusBar(bool all);
  [[gnu::always_inline]] inline void pushProgressBar(bool all);
  void insertRow(std::size_t row);
  void placeProgressBar();

  EngineForm form_;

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
    // Columns and panels as their objects hold them: the engine carries the
    // vector code of that one type, and none of an int vector.
    std::vector<TListColumn> columns;
    std::vector<TStatusPanel> panels;
    int progressMin = 0, progressMax = 0, progressPosition = -1;
    std::size_t listRevision = 0;
    std::size_t listCount = 0;
    // Options1, Infos1, Exit1, extraire1, extrairetout1.
    ShownMenuItem menus[5];
  } shown_;
};

}  // namespace ui::win32
