// The small window of a produced program's silent mode: the progress of its
// extraction, the entry it is at and a Cancel button, in place of the
// engine's window.
#pragma once

#include <windows.h>

#include <string>

#include "ui/controls.h"
#include "ui/win32/application.h"

namespace ui::win32 {

class ProgressWindow : public MainWindow {
 public:
  // `bar` is the form's progress bar the window shows, `entry` the name of
  // the entry at hand; `cancelled` is set when the Cancel button is clicked
  // or the window is closed.
  ProgressWindow(Application& application, const TProgressBar& bar, const std::string& entry, bool& cancelled);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // Creates and shows the window, centred on the screen; false when
  // Windows refuses.
  bool create(const std::string& caption);

  HWND handle() const override { return window_; }
  void synchronise() override;
  void synchroniseWhileBusy() override { synchronise(); }
  void close() override;

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Application& application_;
  const TProgressBar& bar_;
  const std::string& entry_;
  bool& cancelled_;
  HWND window_ = nullptr;
  HWND entryLabel_ = nullptr;
  HWND progress_ = nullptr;
  HWND cancel_ = nullptr;
  HFONT font_ = nullptr;
  int shownPosition_ = -1;
  std::string shownEntry_;
};

}  // namespace ui::win32
