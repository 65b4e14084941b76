/*
 * Shows extraction progress by polling: the window holds references to the caller's progress bar,
 * entry name and cancel flag, which must therefore outlive it. Creation registers the window with
 * the application as its main window, and each synchronise call then copies across only what
 * differs from the values last shown. Control flows back through the window procedure, which sets
 * the shared flag and leaves the window standing until close destroys it.
 */
#include "ui/win32/progress_window.h"

#include <commctrl.h>

#include "common/utf16.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/window_support.h"

namespace ui::win32 {
namespace {

const wchar_t* const windowClassName = L"SelvikProgress";
// The window's client area and its controls at 96 DPI.
constexpr int clientWidth = 320, clientHeight = 108, margin = 12;
// Stacked from the top, the label spans 12 to 28 and the bar 32 to 50; the button, placed from the
// bottom, spans 72 to 96. The negative font height asks for character height, without internal
// leading.
constexpr int labelHeight = 16, barHeight = 18, buttonWidth = 80, buttonHeight = 24, fontHeight = -11;

}  // namespace

ProgressWindow::ProgressWindow(Application& application, const TProgressBar& bar, const std::string& entry,
                               bool& cancelled)
    : application_(application), bar_(bar), entry_(entry), cancelled_(cancelled) {}

// The window goes first because its controls still use the font.
ProgressWindow::~ProgressWindow() {
  close();
  if (font_ != nullptr) DeleteObject(font_);
}

bool ProgressWindow::create(const std::string& caption) {
  HINSTANCE instance = application_.instance();
  if (!registerWindowClass(instance, windowClassName, windowProcedure, IDI_SELVIK_PROGRAM,
                           reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1))) {
    return false;
  }

  const UINT dpi = windowDpi(nullptr);
  // At 144 DPI, for example, the client width of 320 becomes 480.
  auto scale = [dpi](int value) { return MulDiv(value, static_cast<int>(dpi), 96); };
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  RECT outer = {0, 0, scale(clientWidth), scale(clientHeight)};
  // Grows the client rectangle by the frame and caption. Its left and top turn negative, so the
  // size must be taken as differences.
  AdjustWindowRectEx(&outer, style, FALSE, 0);  // the Ex form, imported already
  const SIZE size = {outer.right - outer.left, outer.bottom - outer.top};
  const POINT place = centredOnWorkArea(size);
  // Passing `this` as the creation parameter is how windowProcedure finds its object.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, windowClassName, utf16::Wide(caption).c_str(), style, place.x,
                            place.y, size.cx, size.cy, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return false;
  // A long name is shortened in its middle, where the folders are, so
  // that the file's own name stays in view.
  entryLabel_ = CreateWindowExW(0, WC_STATICW, nullptr, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_PATHELLIPSIS,
                                scale(margin), scale(margin), scale(clientWidth - 2 * margin), scale(labelHeight),
                                window_, nullptr, instance, nullptr);
  progress_ = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, scale(margin),
                              scale(margin + labelHeight + 4),
                              scale(clientWidth - 2 * margin), scale(barHeight), window_, nullptr, instance, nullptr);
  // The range is sent only here; synchronise sends just the position.
  SendMessageW(progress_, PBM_SETRANGE32, bar_.Min, bar_.Max);
  cancel_ = CreateWindowExW(0, WC_BUTTONW, L"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                            scale((clientWidth - buttonWidth) / 2), scale(clientHeight - margin - buttonHeight),
                            scale(buttonWidth), scale(buttonHeight), window_, reinterpret_cast<HMENU>(IDCANCEL),
                            instance, nullptr);
  // The engine window's font.
  font_ = makeFont(scale(fontHeight), FW_NORMAL, L"MS Sans Serif");
  SendMessageW(cancel_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SendMessageW(entryLabel_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  application_.setMainWindow(this);
  ShowWindow(window_, SW_SHOW);
  // Paints at once, without waiting for the message loop to deliver WM_PAINT.
  UpdateWindow(window_);
  synchronise();
  return true;
}

void ProgressWindow::synchronise() {
  if (progress_ == nullptr) return;
  if (entry_ != shownEntry_) {
    shownEntry_ = entry_;
    setWindowText(entryLabel_, shownEntry_);
  }
  // The shown position starts at -1, so a first position of 0 is still sent.
  if (bar_.Position == shownPosition_) return;
  shownPosition_ = bar_.Position;
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(shownPosition_), 0);
}

// Safe to repeat: the null handle makes a second call, such as the destructor's, return early.
void ProgressWindow::close() {
  if (window_ == nullptr) return;
  application_.setMainWindow(nullptr);
  DestroyWindow(window_);
  window_ = nullptr;
}

LRESULT CALLBACK ProgressWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  }
  // Null for messages that precede WM_NCCREATE, such as WM_GETMINMAXINFO; those take the default
  // handling below.
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Closing the window is cancelling, as the button is: the extraction
  // stops after the entry at hand, and the program ends then.
  const bool cancel = (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) || message == WM_CLOSE;
  if (self == nullptr || !cancel) return DefWindowProcW(window, message, wParam, lParam);
  // The greyed button shows that the request was taken. Returning 0 keeps WM_CLOSE from
  // DefWindowProcW, which would destroy the window while window_ still held its handle.
  EnableWindow(self->cancel_, FALSE);
  self->cancelled_ = true;
  return 0;
}

}  // namespace ui::win32
