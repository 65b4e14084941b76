#include "ui/win32/application.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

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
  if (comInitialised_) CoUninitialize();
}

HWND Application::owner() const {
  HWND window = mainWindow_ != nullptr ? mainWindow_->handle() : nullptr;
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
  if (window != nullptr && IsDialogMessageA(window, &message)) return true;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

int Application::run() {
  MSG message;
  while (!terminated_) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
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
  while (!terminated_ && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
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
  return confirmYesNo(instance_, owner(), Title, text);
}

void Application::Information(const std::string& text) {
  if (mainWindow_ != nullptr) mainWindow_->synchronise();
  MessageBoxA(owner(), text.c_str(), Title.c_str(), MB_OK | MB_ICONINFORMATION);
}

void Application::Error(const std::string& text) {
  if (mainWindow_ != nullptr) mainWindow_->synchronise();
  MessageBoxA(owner(), text.c_str(), Title.c_str(), MB_OK | MB_ICONERROR);
}

bool Application::ChooseFolder(const std::string& title, std::string& folder) {
  if (mainWindow_ != nullptr) mainWindow_->synchronise();
  BROWSEINFOA browse = {};
  browse.hwndOwner = owner();
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
  if (chosen == nullptr) return false;
  char path[MAX_PATH] = {};
  const bool isPath = SHGetPathFromIDListA(chosen, path) != FALSE;
  CoTaskMemFree(chosen);
  if (!isPath) return false;
  folder = path;
  return true;
}

void Application::CloseMainWindow() {
  if (mainWindow_ != nullptr && mainWindow_->handle() != nullptr) {
    mainWindow_->close();
  } else {
    PostQuitMessage(0);
  }
}

void readLocaleSeparators(std::string& dateSeparator, std::string& timeSeparator) {
  char text[8];
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, text, sizeof text) > 0) dateSeparator = text;
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, text, sizeof text) > 0) timeSeparator = text;
}

}  // namespace ui::win32
