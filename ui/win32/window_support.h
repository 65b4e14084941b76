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
// message loop and the standard dialogs, confirm_dialog.h the question box.
#pragma once

#include <windows.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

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

// A main window that shows a form and runs its event handlers: a handler
// that throws is reported in a box, and a close asked for while a handler
// runs waits until it has returned.
class FormWindow : public MainWindow {
 public:
  explicit FormWindow(Application& application) : application_(application) {}
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  HWND handle() const override { return window_; }
  void close() override;
  void run(const TNotifyEvent& handler);

  // Brings the controls in step with the form: only what changed, or
  // everything after creation and a DPI change.
  void synchronise() override { pushChanges(false); }
  void synchroniseWhileBusy() override { pushChanges(true); }

  // Shows the window and gives the keys to its first control.
  void show(int showCommand);

 protected:
  // A menu item and the command it sends; a null item is a separator.
  struct MenuEntry {
    UINT id;
    const TMenuItem* item;
  };

  // Registers the window class (once) and creates the window with the menu
  // bar built beforehand, centred on the work area of the primary monitor at
  // its DPI; a monitor with another DPI sends WM_DPICHANGED once the window
  // is there. `background` null: the window paints its own. False when
  // Windows refuses.
  bool createCentred(const wchar_t* className, int iconId, HBRUSH background, const std::string& caption);
  // For the destructor of the window that derives from this one, while its
  // own part still exists: the window goes, and the application forgets it.
  void destroy();

  HWND createChild(DWORD exStyle, const wchar_t* className, DWORD style, int id);
  // The control's messages go through controlMessage first.
  void subclass(HWND control);
  // One tool tip window for these controls; each asks hintFor for its text
  // whenever it shows.
  void addToolTips(std::initializer_list<HWND> tools);
  // The menu bar with one drop-down menu, kept in menuBar_ and optionsMenu_.
  void createMenuBar(const TMenuItem& title, std::initializer_list<MenuEntry> entries);
  static HMENU createPopupMenu(std::initializer_list<MenuEntry> entries);
  // Brings menu items in step with the form's: each entry's caption and
  // enabled state. An entry in menuBar_ stands for the drop-down menu at the
  // bar's first place.
  struct MenuSlot {
    HMENU menu;
    UINT id;
    const TMenuItem& item;
  };
  void pushMenus(std::initializer_list<MenuSlot> slots, bool all);

  // The outer size that gives this client area at the current DPI.
  SIZE frameAround(int clientWidth, int clientHeight) const;
  int scale(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

  // What each window does its own way.
  virtual SIZE designSize() const = 0;  // the outer size at the current DPI
  virtual bool onCreate() = 0;          // the controls; false: creation fails
  virtual void applyFonts() = 0;        // at the current DPI
  virtual void onSize() = 0;
  virtual void onGetMinMaxInfo(MINMAXINFO& limits) const = 0;
  virtual void onCommand(int id, int code) = 0;
  virtual LRESULT onNotify(const NMHDR&) { return 0; }
  virtual const std::string* hintFor(const NMHDR& request) = 0;
  virtual HWND initialFocus() const = 0;
  // From the form's objects to the controls, with pushing_ set; rows only
  // added to a list may wait for the next batch when `busy` is set.
  virtual void push(bool all, bool busy) = 0;
  // Once the children are gone: whatever they used to the end, and the
  // handles of the controls.
  virtual void releaseResources() = 0;
  // Messages the base does not handle; true when `result` is the answer.
  virtual bool ownMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
  // A subclassed control's messages.
  virtual LRESULT controlMessage(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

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

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK subclassProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR self);
  LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void onDpiChanged(UINT dpi, const RECT& suggested);
  // True when the focus went back to the control that had it.
  bool restoreFocus(bool active);
  void showHint(NMHDR& request);
  void pushChanges(bool busy);

  int running_ = 0;
  bool closeRequested_ = false;
  // The control that had the focus when the window was last deactivated.
  HWND focused_ = nullptr;
  // The tool tip shown, kept while the tool tip window reads it.
  std::vector<wchar_t> hint_;
  // What the menu items show, in the order pushMenus gets them. The states
  // are ints: std::vector<int> is compiled into the engine already,
  // std::vector<bool> would bring its own code.
  std::vector<std::string> menuCaptions_;
  std::vector<int> menuEnabled_;
};

}  // namespace ui::win32
