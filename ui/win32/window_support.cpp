#include "ui/win32/window_support.h"

#include <commctrl.h>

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

HFONT makeFont(int height, int weight, const wchar_t* face) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
}

void Placement::operator()(HWND control, int x, int y, int width, int height) {
  if (positions_ != nullptr) {
    positions_ = DeferWindowPos(positions_, control, nullptr, x, y, std::max(0, width), std::max(0, height),
                                SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Placement::finish() {
  if (positions_ != nullptr) EndDeferWindowPos(positions_);
  positions_ = nullptr;
}

// --- Creation and destruction ------------------------------------------------

bool FormWindow::createCentred(const wchar_t* className, int iconId, HBRUSH background,
                               const std::string& caption) {
  HINSTANCE instance = application_.instance();
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)) /* IDC_ARROW */;
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = className;
  HWND created = nullptr;
  POINT place = {};
  if (RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    dpi_ = windowDpi(nullptr);
    const SIZE size = designSize();
    place = centredOnWorkArea(size);
    created = CreateWindowExW(WS_EX_CONTROLPARENT, className, utf16::Wide(caption).c_str(),
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, place.x, place.y, size.cx, size.cy, nullptr,
                              menuBar_, instance, this);
  }
  if (created == nullptr) {
    // The bar takes its drop-down menu with it.
    if (menuBar_ != nullptr) DestroyMenu(menuBar_);
    menuBar_ = optionsMenu_ = nullptr;
    return false;
  }
  application_.setMainWindow(this);
  const UINT actual = windowDpi(window_);
  if (actual != dpi_) {
    dpi_ = actual;
    applyFonts();
    const SIZE scaled = designSize();
    SetWindowPos(window_, nullptr, place.x, place.y, scaled.cx, scaled.cy, SWP_NOZORDER);
  }
  pushAll_ = true;
  synchronise();
  onSize();
  return true;
}

void FormWindow::destroy() {
  if (window_ != nullptr) DestroyWindow(window_);
  application_.setMainWindow(nullptr);
}

void FormWindow::show(int showCommand) {
  ShowWindow(window_, showCommand);
  UpdateWindow(window_);
  SetFocus(initialFocus());
}

SIZE FormWindow::frameAround(int clientWidth, int clientHeight) const {
  using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  RECT rect = {0, 0, clientWidth, clientHeight};
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, TRUE, exStyle, dpi_);
  } else {
    AdjustWindowRectEx(&rect, style, TRUE, exStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

HWND FormWindow::createChild(DWORD exStyle, const wchar_t* className, DWORD style, int id) {
  return CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                         window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), application_.instance(),
                         nullptr);
}

void FormWindow::addToolTips(std::initializer_list<HWND> tools) {
  toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                              application_.instance(), nullptr);
  for (HWND control : tools) {
    TOOLINFOW tool = {};
    // The size of the structure that comctl32 before version 6 knows too.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void FormWindow::showHint(NMHDR& request) {
  // The window and its tool tips are Unicode: they ask in UTF-16.
  auto& info = reinterpret_cast<NMTTDISPINFOW&>(request);
  const std::string* hint = hintFor(request);
  const char* text = hint != nullptr ? hint->c_str() : "";
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  hint_.assign(static_cast<std::size_t>(std::max(length, 1)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, hint_.data(), length);
  info.lpszText = hint_.data();
  info.szText[0] = L'\0';
  info.hinst = nullptr;
}

// --- Menus -----------------------------------------------------------------

HMENU FormWindow::createPopupMenu(std::initializer_list<MenuEntry> entries) {
  HMENU menu = CreatePopupMenu();
  for (const MenuEntry& entry : entries) {
    if (entry.item == nullptr) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, MF_STRING, entry.id, utf16::Wide(entry.item->Caption).c_str());
    }
  }
  return menu;
}

void FormWindow::createMenuBar(const TMenuItem& title, std::initializer_list<MenuEntry> entries) {
  menuBar_ = CreateMenu();
  optionsMenu_ = createPopupMenu(entries);
  AppendMenuW(menuBar_, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(optionsMenu_),
              utf16::Wide(title.Caption).c_str());
}

void FormWindow::pushMenus(std::initializer_list<MenuSlot> slots, bool all) {
  menuCaptions_.resize(slots.size());
  menuEnabled_.resize(slots.size(), 1);
  std::size_t index = 0;
  for (const MenuSlot& slot : slots) {
    const TMenuItem& item = slot.item;
    const bool captionChanged = differs(menuCaptions_[index], item.Caption, all);
    const bool enabledChanged = all || menuEnabled_[index] != static_cast<int>(item.Enabled);
    menuEnabled_[index] = item.Enabled;
    ++index;
    if (!captionChanged && !enabledChanged) continue;
    const UINT enabled = item.Enabled ? MF_ENABLED : MF_GRAYED;
    const utf16::Wide caption(item.Caption);
    if (slot.menu == menuBar_) {
      ModifyMenuW(menuBar_, 0, MF_BYPOSITION | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(optionsMenu_),
                  caption.c_str());
      EnableMenuItem(menuBar_, 0, MF_BYPOSITION | enabled);
      DrawMenuBar(window_);
    } else {
      ModifyMenuW(slot.menu, slot.id, MF_BYCOMMAND | MF_STRING, slot.id, caption.c_str());
      EnableMenuItem(slot.menu, slot.id, MF_BYCOMMAND | enabled);
    }
  }
}

// --- Messages --------------------------------------------------------------

LRESULT CALLBACK FormWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object comes with the creation parameters and is kept with the
  // window from its first message on.
  FormWindow* self;
  if (message == WM_NCCREATE) {
    self = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handleMessage(message, wParam, lParam);
}

LRESULT FormWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return onCreate() ? 0 : -1;
    case WM_SIZE:
      onSize();
      return 0;
    case WM_GETMINMAXINFO:
      onGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_COMMAND:
      onCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      auto& header = *reinterpret_cast<NMHDR*>(lParam);
      if (header.code != TTN_GETDISPINFOW) return onNotify(header);
      showHint(header);
      return 0;
    }
    case WM_ACTIVATE:
      if (restoreFocus(LOWORD(wParam) != WA_INACTIVE)) return 0;
      break;
    case WM_DPICHANGED:
      onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CLOSE:
      close();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
      releaseResources();
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = toolTips_ = focused_ = nullptr;
      menuBar_ = optionsMenu_ = nullptr;
      return result;
    }
    default: {
      LRESULT result = 0;
      if (ownMessage(message, wParam, lParam, result)) return result;
      break;
    }
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

bool FormWindow::restoreFocus(bool active) {
  // A plain window does not give the focus back to the control that had it
  // when it is activated again (after a message box, say).
  if (!active) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus)) focused_ = focus;
    return false;
  }
  if (focused_ == nullptr || !IsWindow(focused_)) return false;
  SetFocus(focused_);
  return true;
}

void FormWindow::onDpiChanged(UINT dpi, const RECT& suggested) {
  dpi_ = dpi;
  applyFonts();
  pushAll_ = true;
  synchronise();
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  onSize();
}

void FormWindow::subclass(HWND control) {
  if (control != nullptr) SetWindowSubclass(control, subclassProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT CALLBACK FormWindow::subclassProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                               DWORD_PTR self) {
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(control, subclassProcedure, 0);
    return DefSubclassProc(control, message, wParam, lParam);
  }
  return reinterpret_cast<FormWindow*>(self)->controlMessage(control, message, wParam, lParam);
}

LRESULT FormWindow::controlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(control, message, wParam, lParam);
}

// --- Running the form's handlers -----------------------------------------------

void FormWindow::pushChanges(bool busy) {
  if (window_ == nullptr || pushing_) return;
  pushing_ = true;
  const bool all = pushAll_;
  pushAll_ = false;
  push(all, busy);
  pushing_ = false;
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
