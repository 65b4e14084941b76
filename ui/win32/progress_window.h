// The small window of a produced program's silent mode: the progress of its
// extraction and a Cancel button, in place of the engine's window.
#pragma once

#include <windows.h>

#include <string>

#include "ui/controls.h"
#include "ui/win32/application.h"

namespace ui::win32 {

class ProgressWindow : public MainWindow {
 public:
  // `bar` is the form's progress bar the window shows; `cancelled` is set
  // when the Cancel button is clicked or the window is closed.
  ProgressWindow(Application& application, const TProgressBar& bar, bool& cancelled);
  ~ProgressWindow() override;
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
  bool& cancelled_;
  HWND window_ = nullptr;
  HWND progress_ = nullptr;
  HWND cancel_ = nullptr;
  HFONT font_ = nullptr;
  int shownPosition_ = -1;
};

}  // namespace ui::win32
