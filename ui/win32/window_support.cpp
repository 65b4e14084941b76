#include "ui/win32/window_support.h"

#include <algorithm>
#include <exception>

#include "common/utf16.h"

namespace ui::win32 {

UINT windowDpi(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607 on; earlier systems have one
  // DPI for every monitor.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

std::string windowText(HWND window) {
  utf16::Wide text("");
  const int room = GetWindowTextLengthW(window) + 1;
  if (!text.reserve(room)) return std::string();
  const int length = GetWindowTextW(window, text.data(), room);
  return length > 0 ? utf16::narrow(text.data(), length) : std::string();
}

void setWindowText(HWND window, const std::string& text) { SetWindowTextW(window, utf16::Wide(text).c_str()); }

POINT centredOnWorkArea(SIZE size) {
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return POINT{work.left + std::max(0, static_cast<int>(work.right - work.left - size.cx)) / 2,
               work.top + std::max(0, static_cast<int>(work.bottom - work.top - size.cy)) / 2};
}

void FormWindow::run(const TNotifyEvent& handler) {
  ++running_;
#if __cpp_exceptions
  try {
    if (handler) handler();
  } catch (const std::exception& error) {
    showException(error.what());
  } catch (...) {
    showException("Unknown exception");
  }
#else
  // Built without exceptions (the engine), nothing can be thrown: what
  // would have been (no memory left) is reported where it happens.
  if (handler) handler();
#endif
  --running_;
  synchronise();
  if (running_ == 0 && closeRequested_) {
    closeRequested_ = false;
    if (window_ != nullptr) DestroyWindow(window_);
  }
}

void FormWindow::showException(const char* what) {
  MessageBoxW(window_ != nullptr && IsWindow(window_) ? window_ : nullptr, utf16::Wide(what).c_str(),
              utf16::Wide(application_.Title).c_str(), MB_OK | MB_ICONERROR);
}

void FormWindow::close() {
  if (window_ == nullptr) return;
  // A handler that is running let this close request through while it
  // handled waiting messages; it finishes first, as it would have finished
  // with the window gone.
  if (running_ > 0) {
    closeRequested_ = true;
    return;
  }
  DestroyWindow(window_);
}

}  // namespace ui::win32
