// What every window of the Win32 backend shares, and the base both main
// windows are built on.
//
// Where things live: window_support.h (this file) has the helpers any window
// uses (the DPI, control texts in UTF-8, centring, fonts, batched placing,
// pushing only what changed) and FormWindow, which owns everything the two
// main windows do alike: the window class and the one window procedure,
// centred creation at the monitor's DPI, re-scaling when the DPI changes,
// the focus given back on activation, the tool tips, the menu bar and the
// loop that keeps menu items in step, running the form's handlers, and the
// one way a control is subclassed. builder_window.h and engine_window.h keep
// only their own controls, layout, colours and events; application.h has the
// message loop and the standard dialogs, confirm_dialog.h the question box,
// settings_dialog.h the builder's Settings dialog, both built from
// dialog_template.h.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/utf16.h"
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
// Shows `current` in `window` when it is not what the window shows
// (`shown`), or when `all`, and remembers it: one call for each text the
// windows keep in step, rather than the comparison written out at each.
void pushText(HWND window, std::string& shown, const std::string& current, bool all);

// Where a window of the given outer size stands centred on the work area of
// the primary monitor.
POINT centredOnWorkArea(SIZE size);

// Registers a window class (once: a class already there is kept) with the
// program's icon `iconId`, the arrow cursor and `background` (null: the
// window paints its own). False when Windows refuses.
bool registerWindowClass(HINSTANCE instance, const wchar_t* className, WNDPROC procedure, int iconId,
                         HBRUSH background);

// A proportional sans-serif font of the given character height (negative:
// pixels of the character itself, as the forms give it).
HFONT makeFont(int height, int weight, const wchar_t* face);

// Assigns `current` to `shown` and answers true when they differed (or when
// everything must be pushed).
template <class T>
bool differs(T& shown, const T& current, bool all) {
  if (!all && shown == current) return false;
  shown = current;
  return true;
}

// Moves a set of controls at once: one repaint for the whole layout instead
// of one for each control. Sizes below zero become zero.
class Placement {
 public:
  explicit Placement(int count) : positions_(BeginDeferWindowPos(count)) {}
  ~Placement() { finish(); }
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

  void operator()(HWND control, int x, int y, int width, int height);
  // Moves them now; later calls are ignored.
  void finish();

 private:
  HDWP positions_;
};

// What a main window that shows a form holds and does whatever the form:
// running its event handlers (a handler that throws is reported in a box, and
// a close asked for while a handler runs waits until it has returned), the
// window's creation, tool tips, menus and the focus. FormWindowOf below turns
// the messages into calls of the window's own functions.
class FormWindow : public MainWindow {
 public:
  explicit FormWindow(Application& application) : application_(application) {}
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  HWND handle() const override { return window_; }
  void close() override;
  // The window's close button, Alt+F4 or its system menu: a command running
  // is cancelled first, for a form whose commands stop on it.
  void closeClicked();
  void run(const TNotifyEvent& handler);

 protected:
  // A menu item and the command it sends; a null item is a separator.
  struct MenuEntry {
    UINT id;
    const TMenuItem* item;
  };
  // What a menu item shows, to push only what changed.
  struct ShownMenuItem {
    std::string caption;
    bool enabled = true;
  };

  // Registers the window class (once) and creates the window with the menu
  // bar built beforehand, of the given outer size, centred on the work area
  // of the primary monitor; `place` is where it stands. `background` null:
  // the window paints its own. False when Windows refuses.
  bool createWindow(const wchar_t* className, WNDPROC procedure, int iconId, HBRUSH background,
                    const std::string& caption, SIZE size, POINT& place);
  // Takes the DPI of the monitor the window came on; true when it differs
  // from the primary monitor's, which the window was laid out for.
  bool takeWindowDpi();
  // For the destructor of the window that derives from this one, while its
  // own part still exists: the window goes, and the application forgets it.
  void destroy();

  HWND createChild(DWORD exStyle, const wchar_t* className, DWORD style, int id);
  // One tool tip window for these controls; each asks for its text whenever
  // it shows (TTN_GETDISPINFOW, answered by showHint).
  void addToolTips(std::initializer_list<HWND> tools);
  void showHint(NMHDR& request, const std::string* hint);
  // The menu bar with one drop-down menu, kept in menuBar_ and optionsMenu_.
  void createMenuBar(const TMenuItem& title, std::initializer_list<MenuEntry> entries);
  static HMENU createPopupMenu(std::initializer_list<MenuEntry> entries);
  // Brings a menu item in step with the form's: its caption and enabled
  // state. The item `id` of menuBar_ stands for the drop-down menu at the
  // bar's first place.
  void pushMenuItem(HMENU menu, UINT id, const TMenuItem& item, ShownMenuItem& shown, bool all);

  // True when the focus went back to the control that had it before the
  // window was last deactivated.
  bool restoreFocus(bool active);

  // The outer size that gives this client area at the current DPI.
  SIZE frameAround(int clientWidth, int clientHeight) const;
  int scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

  // The object behind a window: kept with the window from WM_NCCREATE on.
  static FormWindow* objectOf(HWND window, UINT message, LPARAM lParam);
  // The window is gone: the object no longer refers to it.
  void forgetWindow();

  void showException(const char* what);

  Application& application_;
  HWND window_ = nullptr;
  HWND toolTips_ = nullptr;
  HMENU menuBar_ = nullptr;
  HMENU optionsMenu_ = nullptr;
  UINT dpi_ = 96;
  // Notifications raised by our own changes to the controls are not user
  // edits.
  bool pushing_ = false;
  // Everything is pushed at the first synchronisation and after a DPI
  // change.
  bool pushAll_ = true;
  // Set when the window is closed while a handler runs, for a form whose
  // commands stop on it: the window then closes once the entry at hand is
  // done, rather than after the whole command.
  bool* cancelWhenClosed_ = nullptr;

 private:
  int running_ = 0;
  bool closeRequested_ = false;
  // The control that had the focus when the window was last deactivated.
  HWND focused_ = nullptr;
  // The tool tip shown, kept while the tool tip window reads it.
  utf16::Wide hint_{""};
};

// The base of a main window class `Window`: the window procedure, the
// subclassed controls' procedure and the steps of creation, DPI change and
// synchronisation, calling Window's own functions directly (no virtual
// calls: the engine pays for every byte). Window provides, to this class as a
// friend: designSize() (the outer size at the current DPI), onCreate() (the
// controls; false fails the creation), applyFonts(), onSize(),
// onGetMinMaxInfo(), onCommand(id, code), hintFor(request), initialFocus(),
// push(all, busy) (from the form's objects to the controls; rows only added
// to a list may wait for the next batch when `busy` is set) and
// releaseResources() (once the children are gone). It may hide onNotify,
// ownMessage (messages this class does not handle; true when `result` is
// the answer) and controlMessage (a subclassed control's messages).
template <class Window>
class FormWindowOf : public FormWindow {
 public:
  using FormWindow::FormWindow;

  // Brings the controls in step with the form: only what changed, or
  // everything after creation and a DPI change.
  void synchronise() override { pushChanges(false); }
  void synchroniseWhileBusy() override { pushChanges(true); }

  // Shows the window and gives the keys to its first control.
  void show(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    SetFocus(self().initialFocus());
  }

 protected:
  // Creates the window centred on the work area of the primary monitor at
  // its DPI; a monitor with another DPI sends WM_DPICHANGED once the window
  // is there.
  bool createCentred(const wchar_t* className, int iconId, HBRUSH background, const std::string& caption) {
    POINT place;
    dpi_ = windowDpi(nullptr);
    if (!createWindow(className, windowProcedure, iconId, background, caption, self().designSize(), place)) {
      return false;
    }
    if (takeWindowDpi()) {
      self().applyFonts();
      const SIZE scaled = self().designSize();
      SetWindowPos(window_, nullptr, place.x, place.y, scaled.cx, scaled.cy, SWP_NOZORDER);
    }
    pushAll_ = true;
    synchronise();
    self().onSize();
    return true;
  }

  // The control's messages go through Window's controlMessage first.
  void subclass(HWND control) {
    if (control != nullptr) SetWindowSubclass(control, subclassProcedure, 0, reinterpret_cast<DWORD_PTR>(this));
  }

  LRESULT onNotify(const NMHDR&) { return 0; }
  bool ownMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
  LRESULT controlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefSubclassProc(control, message, wParam, lParam);
  }

 private:
  Window& self() { return static_cast<Window&>(*this); }

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FormWindow* object = objectOf(window, message, lParam);
    if (object == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return static_cast<FormWindowOf&>(*object).handleMessage(message, wParam, lParam);
  }

  static LRESULT CALLBACK subclassProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR object) {
    if (message == WM_NCDESTROY) {
      RemoveWindowSubclass(control, subclassProcedure, 0);
      return DefSubclassProc(control, message, wParam, lParam);
    }
    return reinterpret_cast<FormWindowOf*>(object)->self().controlMessage(control, message, wParam, lParam);
  }

  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CREATE:
        return self().onCreate() ? 0 : -1;
      case WM_SIZE:
        self().onSize();
        return 0;
      case WM_GETMINMAXINFO:
        self().onGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
      case WM_COMMAND:
        self().onCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
      case WM_NOTIFY: {
        auto& header = *reinterpret_cast<NMHDR*>(lParam);
        if (header.code != TTN_GETDISPINFOW) return self().onNotify(header);
        showHint(header, self().hintFor(header));
        return 0;
      }
      case WM_ACTIVATE:
        if (restoreFocus(LOWORD(wParam) != WA_INACTIVE)) return 0;
        break;
      case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        self().applyFonts();
        pushAll_ = true;
        synchronise();
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        self().onSize();
        return 0;
      }
      case WM_CLOSE:
        closeClicked();
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      case WM_NCDESTROY: {
        const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
        self().releaseResources();
        forgetWindow();
        return result;
      }
      default: {
        LRESULT result = 0;
        if (self().ownMessage(message, wParam, lParam, result)) return result;
        break;
      }
    }
    return DefWindowProcW(window_, message, wParam, lParam);
  }

  void pushChanges(bool busy) {
    if (window_ == nullptr || pushing_) return;
    pushing_ = true;
    const bool all = pushAll_;
    pushAll_ = false;
    self().push(all, busy);
    pushing_ = false;
  }
};

}  // namespace ui::win32
