// What every window of the Win32 backend shares: the DPI it is shown at,
// reading a control's text, pushing only what changed, and the one window
// procedure that finds the object behind a window.
#pragma once

#include <windows.h>

#include <string>

#include "ui/controls.h"
#include "ui/win32/application.h"

namespace ui::win32 {

// The DPI of the monitor the window is on (the system's on systems before
// Windows 10 1607, which have one for every monitor).
UINT windowDpi(HWND window);

// A window's text in UTF-8, and the text set from UTF-8: the controls
// hold UTF-16, whatever the ANSI code page lacks.
std::string windowText(HWND window);
void setWindowText(HWND window, const std::string& text);

// Where a window of the given outer size stands centred on the work area of
// the primary monitor.
POINT centredOnWorkArea(SIZE size);

// Assigns `current` to `shown` and answers true when they differed (or when
// everything must be pushed).
template <class T>
bool differs(T& shown, const T& current, bool all) {
  if (!all && shown == current) return false;
  shown = current;
  return true;
}

// The window procedure of a class whose objects create their window with
// `this` as the creation parameter: stores the object on WM_NCCREATE (after
// setting its `window_`), then hands every message to its handleMessage.
template <class Window>
LRESULT CALLBACK windowProcedureOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* self;
  if (message == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

// A main window that shows a form and runs its event handlers: a handler
// that throws is reported in a box, and a close asked for while a handler
// runs waits until it has returned.
class FormWindow : public MainWindow {
 public:
  explicit FormWindow(Application& application) : application_(application) {}

  HWND handle() const override { return window_; }
  void close() override;
  void run(const TNotifyEvent& handler);

 protected:
  void showException(const char* what);

  Application& application_;
  HWND window_ = nullptr;
  int running_ = 0;
  bool closeRequested_ = false;
};

}  // namespace ui::win32
