// The builder's main window on Windows: the real controls that show the
// components of the form TForm1, kept in step with them, and the window
// messages (clicks, typing, dropped files) turned into the form's events.
//
// The form is reached through BuilderForm, references to its components, so
// that ui/ does not depend on the builder that defines the form.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/win32/application.h"
#include "ui/win32/window_support.h"

namespace ui::win32 {

struct BuilderForm {
  std::string& Caption;
  TGroupBox& GroupBox1;
  TEdit& Edit1;
  TButton& Button2;
  TSpeedButton& zipexe;
  TMenuItem& Options1;
  TMenuItem& Settings1;
  TMenuItem& Infos1;
  TMenuItem& Help1;
  TMenuItem& N1;
  TMenuItem& Exit1;
  bool& AcceptsDroppedFiles;
  TNotifyEvent Edit1Change;
  Callback<void(const std::vector<std::string>& files)> WMDropFiles;
};

// The components of any form that names them as TForm1 does.
template <class Form>
BuilderForm builderFormOf(Form& form) {
  return BuilderForm{form.Caption,
                     form.GroupBox1,
                     form.Edit1,
                     form.Button2,
                     form.zipexe,
                     form.Options1,
                     form.Settings1,
                     form.Infos1,
                     form.Help1,
                     form.N1,
                     form.Exit1,
                     form.AcceptsDroppedFiles,
                     [&form] { form.Edit1Change(); },
                     [&form](const std::vector<std::string>& files) { form.WMDropFiles(files); }};
}

// The builder's application: the engine's plus the file-open dialog and the
// Settings dialog, which only the builder shows (the engine, copied into
// every program made, stays free of the common dialogs).
class BuilderApplication : public Application, public TBuilderDialogs {
 public:
  using Application::Application;
  bool OpenFile(TOpenDialog& dialog);
  bool EditSettings(TSettingsFields& fields) override;
};

class BuilderWindow final : public FormWindowOf<BuilderWindow> {
 public:
  BuilderWindow(Application& application, BuilderForm form);
  ~BuilderWindow();

  // Creates the window and its controls, centred on the screen, not yet
  // shown; false when Windows refuses.
  bool create();

 private:
  friend class FormWindowOf<BuilderWindow>;

  SIZE designSize() const;
  bool onCreate();
  void applyFonts();
  void onSize();
  void onGetMinMaxInfo(MINMAXINFO& limits) const;
  void onCommand(int id, int code);
  const std::string* hintFor(const NMHDR& request);
  HWND initialFocus() const { return edit1_; }
  void push(bool all, bool busy);
  void releaseResources();
  bool ownMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  LRESULT controlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

  void onDropFiles(HDROP drop);
  bool onSetCursor(HWND over, int hitTest);
  LRESULT onControlColour(HDC context, HWND control);
  LRESULT groupBoxMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT speedButtonMessage(UINT message, WPARAM wParam, LPARAM lParam);

  BuilderForm form_;

  HWND groupBox1_ = nullptr;
  HWND edit1_ = nullptr;
  HWND button2_ = nullptr;
  HWND zipexe_ = nullptr;
  HFONT formFont_ = nullptr;
  HFONT editFont_ = nullptr;
  HFONT zipexeFont_ = nullptr;
  HBRUSH formBrush_ = nullptr;
  HBRUSH groupBoxBrush_ = nullptr;

  // The speed button is pressed with the mouse only and never takes the
  // focus; while the button is held, it has the mouse captured.
  bool zipexeHeld_ = false;

  // What the controls show, to push only what changed.
  struct Shown {
    std::string caption, groupBox1, edit1, button2Caption, zipexeCaption;
    bool button2Enabled = true, zipexeEnabled = true, acceptsDroppedFiles = false;
    // Options1, Settings1, Infos1, Help1, Exit1.
    ShownMenuItem menus[5];
  } shown_;
};

}  // namespace ui::win32
