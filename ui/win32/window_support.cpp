/*
 * Implements the helpers shared by the windows and the part of FormWindow that does not depend on
 * the derived class. A window and its object are tied together while the window is being created:
 * createWindow passes `this` along, objectOf stores it at WM_NCCREATE, and forgetWindow cuts the
 * tie when the window is gone. Event handlers go through run, which counts those in progress,
 * brings the controls in step afterwards and carries out a close that had to wait. The menu bar
 * has to be built before createWindow, which attaches it and disposes of it on failure.
 */
#include "ui/win32/window_support.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

#include "common/utf16.h"

namespace ui::win32 {

// With a null window it gives the screen's DPI, which is what creation uses before there is a
// window to ask about.
UINT windowDpi(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607 on; earlier systems have one
  // DPI for every monitor.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up at run time, once: importing the function directly would keep the program from
  // starting on systems that lack it.
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    // 0 is the answer for an invalid window; the screen's DPI then serves instead.
    if (dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The extra one in `room` is for the terminating null, which WM_GETTEXT counts in the size it is
// given but not in the length it returns.
std::string windowText(HWND window) {
  utf16::Wide text("");
  // The messages GetWindowText and GetWindowTextLength send to a window of
  // this process, sent here: one import rather than three.
  const int room = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1;
  if (!text.reserve(room)) return std::string();
  // WM_GETTEXTLENGTH may report more than the text really has, so the length comes from the copy
  // itself.
  const int length = static_cast<int>(SendMessageW(window, WM_GETTEXT, room, reinterpret_cast<LPARAM>(text.data())));
  return length > 0 ? utf16::narrow(text.data(), length) : std::string();
}

void setWindowText(HWND window, const std::string& text) { SetWindowTextW(window, utf16::Wide(text).c_str()); }

// An unchanged text is not set again: in an edit control that would also move the caret back to
// the start.
void pushText(HWND window, std::string& shown, const std::string& current, bool all) {
  if (differs(shown, current, all)) setWindowText(window, current);
}

// A window of 800 x 600 on a work area of 1920 x 1040 at the origin stands at (560, 220). One
// larger than the work area starts at its top left corner, so that the caption stays within reach.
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

// Each DeferWindowPos may return another handle, which has to replace the previous one. After a
// failure it is null, and the rest of the batch is ignored.
void Placement::operator()(HWND control, int x, int y, int width, int height) {
  if (positions_ != nullptr) {
    positions_ = DeferWindowPos(positions_, control, nullptr, x, y, std::max(0, width), std::max(0, height),
                                SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Placement::finish() {
  if (positions_ != nullptr) EndDeferWindowPos(positions_);
  // Clearing the handle lets the destructor call finish again without ending the batch twice.
  positions_ = nullptr;
}

// --- Creation and destruction ------------------------------------------------

bool registerWindowClass(HINSTANCE instance, const wchar_t* className, WNDPROC procedure, int iconId,
                         HBRUSH background) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = static_cast<HCURSOR>(
      LoadImageW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = className;
  // A second window of the same class finds it registered already, which counts as success.
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// window_ is set by objectOf while CreateWindowExW is still running, so the derived window's
// onCreate can already create children in it.
bool FormWindow::createWindow(const wchar_t* className, WNDPROC procedure, int iconId, HBRUSH background,
                              const std::string& caption, SIZE size, POINT& place) {
  HINSTANCE instance = application_.instance();
  HWND created = nullptr;
  place = centredOnWorkArea(size);
  if (registerWindowClass(instance, className, procedure, iconId, background)) {
    created = CreateWindowExW(WS_EX_CONTROLPARENT, className, utf16::Wide(caption).c_str(),
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, place.x, place.y, size.cx, size.cy, nullptr,
                              menuBar_, instance, this);
  }
  // If onCreate failed, Windows has destroyed the window along with its menu, and forgetWindow has
  // cleared menuBar_. The menu is still ours to destroy when no window came to own it, for
  // instance when the class could not be registered.
  if (created == nullptr) {
    // The bar takes its drop-down menu with it.
    if (menuBar_ != nullptr) DestroyMenu(menuBar_);
    menuBar_ = optionsMenu_ = nullptr;
    return false;
  }
  application_.setMainWindow(this);
  return true;
}

// For example, a window laid out at 96 that opens on a monitor at 144 stores 144 and returns true;
// the caller then applies the fonts and the size again.
bool FormWindow::takeWindowDpi() {
  const UINT actual = windowDpi(window_);
  if (actual == dpi_) return false;
  dpi_ = actual;
  return true;
}

// DestroyWindow sends WM_NCDESTROY before it returns, and that calls the derived window's
// releaseResources and then forgetWindow. If the window is gone already, only the application's
// pointer is left to clear.
void FormWindow::destroy() {
  if (window_ != nullptr) DestroyWindow(window_);
  application_.setMainWindow(nullptr);
}

SIZE FormWindow::frameAround(int clientWidth, int clientHeight) const {
  using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<AdjustForDpiFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  RECT rect = {0, 0, clientWidth, clientHeight};
  // Both styles must match those given in createWindow, or the client area comes out at another
  // size. The TRUE below allows for the menu bar.
  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, TRUE, exStyle, dpi_);
  } else {
    AdjustWindowRectEx(&rect, style, TRUE, exStyle);
  }
  // The frame extends to the left of and above the origin, so left and top are negative and the
  // size is the difference.
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Children start at zero size and get their place from the layout. The id travels in the menu
// parameter, as Windows expects for child windows, and comes back in WM_COMMAND.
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
    // uId is a window handle here, not the number of a rectangle, and the tool tip window
    // subclasses that control to see the mouse over it.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void FormWindow::showHint(NMHDR& request, const std::string* hint) {
  // The window and its tool tips are Unicode: they ask in UTF-16.
  auto& info = reinterpret_cast<NMTTDISPINFOW&>(request);
  if (hint != nullptr) {
    hint_.assign(hint->data(), hint->size());
  } else {
    // An empty text makes the tool tip window show nothing.
    hint_.assign("", 0);
  }
  // The tool tip window reads the text after this function has returned, so it must point into the
  // member hint_ and not into a local.
  info.lpszText = hint_.data();
  info.szText[0] = L'\0';
  info.hinst = nullptr;
}

// --- Menus -----------------------------------------------------------------

HMENU FormWindow::createPopupMenu(std::initializer_list<MenuEntry> entries) {
  // Items start out enabled, as ShownMenuItem assumes; pushMenuItem greys them later.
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

// A change of either caption or state sets both again, because ModifyMenuW replaces the item's
// state along with its text. EnableMenuItem therefore has to come second.
void FormWindow::pushMenuItem(HMENU menu, UINT id, const TMenuItem& item, ShownMenuItem& shown, bool all) {
  // Compared in a statement of its own so that both values are remembered: joined into one
  // condition, a changed state would skip the caption's comparison.
  const bool captionChanged = differs(shown.caption, item.Caption, all);
  if (!differs(shown.enabled, item.Enabled, all) && !captionChanged) return;
  const UINT enabled = item.Enabled ? MF_ENABLED : MF_GRAYED;
  const utf16::Wide caption(item.Caption);
  if (menu == menuBar_) {
    // The title on the bar opens a menu and has no command id, so it is addressed by its position,
    // 0.
    ModifyMenuW(menuBar_, 0, MF_BYPOSITION | MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(optionsMenu_),
                caption.c_str());
    EnableMenuItem(menuBar_, 0, MF_BYPOSITION | enabled);
    // Windows does not repaint the bar by itself after a change; a drop-down menu is drawn each
    // time it opens.
    DrawMenuBar(window_);
  } else {
    ModifyMenuW(menu, id, MF_BYCOMMAND | MF_STRING, id, caption.c_str());
    EnableMenuItem(menu, id, MF_BYCOMMAND | enabled);
  }
}

// --- Messages --------------------------------------------------------------

FormWindow* FormWindow::objectOf(HWND window, UINT message, LPARAM lParam) {
  // The object comes with the creation parameters.
  if (message != WM_NCCREATE) return reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages such as WM_GETMINMAXINFO can arrive before WM_NCCREATE; they find no object, and the
  // window procedure gives them the default handling.
  auto* object = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
  object->window_ = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
  return object;
}

// With the user data at zero, a late message gets the default handling instead of reaching the
// object. The menus are only forgotten here, since the window destroyed them with itself.
void FormWindow::forgetWindow() {
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  window_ = toolTips_ = focused_ = nullptr;
  menuBar_ = optionsMenu_ = nullptr;
}

bool FormWindow::restoreFocus(bool active) {
  // A plain window does not give the focus back to the control that had it
  // when it is activated again (after a message box, say).
  if (!active) {
    HWND focus = GetFocus();
    // The focus is remembered only when it is on one of this window's own controls; otherwise the
    // earlier one is kept.
    if (focus != nullptr && IsChild(window_, focus)) focused_ = focus;
    return false;
  }
  // The control may have been destroyed in the meantime. False lets WM_ACTIVATE go on to its
  // default handling.
  if (focused_ == nullptr || !IsWindow(focused_)) return false;
  SetFocus(focused_);
  return true;
}

// --- Running the form's handlers -----------------------------------------------

void FormWindow::run(const TNotifyEvent& handler) {
  // A count and not a flag: a handler that handles waiting messages can start another one inside
  // itself.
  ++running_;
#if __cpp_exceptions
  try {
    if (handler) handler();
  } catch (const std::exception& error) {
    showException(error.what());
  } catch (...) {
    // Nothing may escape from here: an exception would have to pass through the window procedure,
    // and running_ would stay above zero, so that the window could not close again.
    showException("Unknown exception");
  }
#else
  // Built without exceptions (the engine), nothing can be thrown: what
  // would have been (no memory left) is reported where it happens.
  if (handler) handler();
#endif
  --running_;
  synchronise();
  // Only the outermost handler carries out the postponed close. With two nested, the inner one
  // leaves running_ at 1 and the window stays.
  if (running_ == 0 && closeRequested_) {
    closeRequested_ = false;
    if (window_ != nullptr) DestroyWindow(window_);
  }
}

void FormWindow::showException(const char* what) {
  // A handler may have destroyed the window before it failed; the box then has no owner.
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

void FormWindow::closeClicked() {
  // Only the close button, Alt+F4 or the system menu: a handler that closes
  // the window (Exit) is itself what runs, and has no command to stop.
  if (running_ > 0 && cancelWhenClosed_ != nullptr) *cancelWhenClosed_ = true;
  // While a handler runs this only records the request, and run destroys the window once the last
  // handler has returned.
  close();
}

}  // namespace ui::win32
