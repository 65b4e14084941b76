// The Windows application object: the message loop, the standard dialogs and
// the link to the main window that shows the form's controls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/controls.h"

namespace ui::win32 {

// What the application needs from the window that shows a form.
class MainWindow {
 public:
  virtual HWND handle() const = 0;
  // Brings the real controls in step with the form's objects.
  virtual void synchronise() = 0;
  // The same from inside a running command, which lets messages through
  // once per entry: rows added to the list may wait a moment and come in
  // one batch, so that a long listing is not drawn row by row.
  virtual void synchroniseWhileBusy() = 0;
  // Closes the window; while one of its handlers is still running, once
  // that handler has returned.
  virtual void close() = 0;

 protected:
  // Never deleted through this interface (the application only points at
  // its window): no deleting destructor for each window class.
  ~MainWindow() = default;
};

class Application : public TApplication {
 public:
  // Registers the common controls and initialises COM for the shell's
  // folder chooser.
  explicit Application(HINSTANCE instance);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  HINSTANCE instance() const { return instance_; }
  void setMainWindow(MainWindow* window) { mainWindow_ = window; }

  // The message loop; returns the exit code of the quit message.
  int run();
  // True once the quit message has been seen.
  bool terminated() const { return terminated_; }

  void ProcessMessages() override;
  Answer Confirm(const std::string& text) override;
  void Information(const std::string& text) override;
  bool ChooseFolder(const std::string& title, std::string& folder) override;
  void CloseMainWindow() override;
  void Error(const std::string& text) override;
  // A message box with the application's title and the buttons and icon of
  // `style` (MB_*), owned by the main window while it exists; answers the
  // button pressed.
  int showMessage(const std::string& text, UINT style);

  // For the dialogs of derived applications: the main window as the owner
  // of a box (none while it does not exist), and the form's objects brought
  // to the controls before a dialog's modal loop runs.
  HWND ownerWindow() const { return owner(); }
  void synchroniseMainWindow() {
    if (mainWindow_ != nullptr) mainWindow_->synchronise();
  }

 private:
  HWND owner() const;
  // Dispatches one message; false for the quit message.
  bool dispatch(MSG& message);

  HINSTANCE instance_;
  MainWindow* mainWindow_ = nullptr;
  bool comInitialised_ = false;
  bool terminated_ = false;
  int exitCode_ = 0;
};

// The program's command line split the way programs split it
// (CommandLineToArgvW), each argument in UTF-8; the first is the program.
std::vector<std::string> commandLineArguments();

// The user's date and time separators (LOCALE_SDATE, LOCALE_STIME); the
// strings are left as they are when the system has none.
void readLocaleSeparators(std::string& dateSeparator, std::string& timeSeparator);

}  // namespace ui::win32
