/*
 * Runs the program's message loop and shows its modal dialogs over the main window. Ordinary
 * messages from the outer loop and from the pump a busy command calls go through one dispatcher;
 * the quit message sets a flag and an exit code that both share. Before a dialog opens, the real
 * controls are brought in step with the form's objects.
 */
#include "ui/win32/application.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "common/utf16.h"
#include "ui/win32/confirm_dialog.h"

namespace ui::win32 {

Application::Application(HINSTANCE instance) : instance_(instance) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES |
                                                        ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES |
                                                        ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // The shell's folder chooser runs shell extensions, which need COM in a
  // single-threaded apartment on the calling thread.
  comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
}

Application::~Application() {
  // Only a successful CoInitializeEx is balanced, S_FALSE included; a failed one took no reference
  // to give back.
  if (comInitialised_) CoUninitialize();
}

HWND Application::owner() const {
  HWND window = mainWindow_ != nullptr ? mainWindow_->handle() : nullptr;
  // A handle whose window is already destroyed counts as no owner, so a box can still open late in
  // shutdown.
  return window != nullptr && IsWindow(window) ? window : nullptr;
}

bool Application::dispatch(MSG& message) {
  if (message.message == WM_QUIT) {
    terminated_ = true;
    exitCode_ = static_cast<int>(message.wParam);
    return false;
  }
  // Tab and the arrow keys move between the window's controls, as in a
  // dialog; the window answers no DM_ message, so Enter and Escape do
  // nothing there.
  HWND window = owner();
  // When this returns true the message has already been translated and dispatched; passing it on
  // below would handle it twice.
  if (window != nullptr && IsDialogMessageW(window, &message)) return true;
  TranslateMessage(&message);
  DispatchMessageW(&message);
  return true;
}

int Application::run() {
  MSG message;
  while (!terminated_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW gives -1 on an error, with nothing in message to dispatch; the loop ends with
    // the exit code held so far.
    if (got == -1) break;
    if (got == 0) {
      terminated_ = true;
      exitCode_ = static_cast<int>(message.wParam);
      break;
    }
    dispatch(message);
  }
  return exitCode_;
}

void Application::ProcessMessages() {
  if (mainWindow_ != nullptr) mainWindow_->synchroniseWhileBusy();
  MSG message;
  // Once the quit message has been seen, later calls take nothing more from the queue and leave
  // the reposted one there.
  while (!terminated_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!dispatch(message)) {
      // The quit message belongs to the outer loop, which would otherwise
      // never see it and keep the program running without a window.
      PostQuitMessage(exitCode_);
      break;
    }
  }
}

Answer Application::Confirm(const std::string& text) {
  if (mainWindow_ != nullptr) mainWindow_->synchronise();
  return askQuestion(instance_, owner(), Title, text, AnswerCaptions);
}

int Application::showMessage(const std::string& text, UINT style) {
  if (mainWindow_ != nullptr) mainWindow_->synchronise();
  return MessageBoxW(owner(), utf16::Wide(text).c_str(), utf16::Wide(Title).c_str(), style);
}

void Application::Information(const std::string& text) { showMessage(text, MB_OK | MB_ICONINFORMATION); }

void Application::Error(const std::string& text) { showMessage(text, MB_OK | MB_ICONERROR); }

bool Application::ChooseFolder(const std::string& title, std::string& folder) {
  if (mainWindow_ != nullptr) mainWindow_->synchronise();
  const utf16::Wide wideTitle(title);
  BROWSEINFOW browse = {};
  browse.hwndOwner = owner();
  browse.lpszTitle = wideTitle.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  const bool isPath = SHGetPathFromIDListW(chosen, path) != FALSE;
  // The caller owns the item list, so it is freed before either return; folder is written only on
  // success.
  CoTaskMemFree(chosen);
  if (!isPath) return false;
  folder = utf16::narrow(path);
  return true;
}

void Application::CloseMainWindow() {
  if (mainWindow_ != nullptr && mainWindow_->handle() != nullptr) {
    mainWindow_->close();
  } else {
    // Without a window to close, the quit message is posted directly and run() returns 0.
    PostQuitMessage(0);
  }
}

void readLocaleSeparators(std::string& dateSeparator, std::string& timeSeparator) {
  wchar_t text[8];
  // The count includes the terminating null: "/" gives 2, a failure 0.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDATE, text, 8) > 0) dateSeparator = utf16::narrow(text);
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, text, 8) > 0) timeSeparator = utf16::narrow(text);
}

std::vector<std::string> commandLineArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (split == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf16::narrow(split[i]));
  // The array and its strings are one block, so a single call frees both.
  LocalFree(split);
  return arguments;
}

}  // namespace ui::win32
