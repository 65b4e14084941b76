// morvane.exe / morvane64.exe: the builder. Its window turns a zip into a
// self-extracting program beside it, made of the engine program it carries
// as its RCDATA resource "SFX"; a zip named as the first command-line
// argument is converted at once, before the window opens.
#include <windows.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "builder/Unit1.h"
#include "builder/arguments.h"
#include "common/engine_contract.h"
#include "common/utf16.h"
#include "builder/conversion.h"
#include "platform/dll_search.h"
#include "platform/engine_services.h"
#include "rewriter/fatal_error.h"
#include "ui/win32/builder_window.h"

namespace {

const wchar_t* const title = L"Morvane";

// The window that owns the box of a fatal error; none while the conversion
// of the command-line argument runs, before the window exists.
const ui::win32::BuilderWindow* mainWindow = nullptr;

// The rewriter ends the process after this returns: the box is all the
// user learns of what went wrong.
void showFatalError(const std::string& message) {
  HWND owner = mainWindow != nullptr ? mainWindow->handle() : nullptr;
  MessageBoxW(owner != nullptr && IsWindow(owner) ? owner : nullptr, utf16::Wide(message).c_str(), title,
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The engine program, read in place from our own image. Resource names
// match without regard to case: "SFX" finds a resource stored as "sfx".
builder::EngineImage ownEngine() {
  builder::EngineImage engine;
  HRSRC resource = FindResourceW(nullptr, utf16::Wide(contract::engineName).c_str(), MAKEINTRESOURCEW(contract::resourceType));
  if (resource == nullptr) return engine;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return engine;
  engine.Data = static_cast<const unsigned char*>(bytes);
  engine.Size = SizeofResource(nullptr, resource);
  return engine;
}

void showStartUpException(const char* what) {
  MessageBoxW(nullptr, utf16::Wide(what).c_str(), title, MB_OK | MB_ICONERROR);
}

}  // namespace

// The program's entry point, in front of MinGW's: the start-up code it
// hands over to runs the static constructors, ours and the libraries', and
// any of them may load a DLL; the search is narrowed before.
extern "C" int WinMainCRTStartup();
extern "C" int morvaneStart() {
  platform::narrowDllSearch();
  return WinMainCRTStartup();
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  ui::win32::BuilderApplication application(instance);
  application.Title = "Morvane";
  SetFatalErrorReporter(showFatalError);

  // The arguments as the system holds them, in UTF-16, made UTF-8 (__argv
  // would have them in the ANSI code page, with '?' for what it lacks).
  // A GUI program has no console to print to: the help, the version and a
  // usage error are shown in boxes, and the window does not open.
  const builder::WindowArguments arguments =
      builder::ParseWindowArguments(ui::win32::commandLineArguments());
  switch (arguments.What) {
    case builder::WindowArguments::help: application.Information(TForm1::HelpText); return 0;
    case builder::WindowArguments::version: application.Information(TForm1::InformationText); return 0;
    case builder::WindowArguments::usageError: application.Error(arguments.Fault); return builder::exitUsage;
    case builder::WindowArguments::open: break;
  }
  TForm1 form(application, arguments.Zip, platform::programPath(), ownEngine(), &application);
  // The conversion of the argument runs here, before the window exists: its
  // box comes first, and the window then opens with the path in it.
  try {
    form.FormCreate();
  } catch (const std::exception& error) {
    showStartUpException(error.what());
  } catch (...) {
    showStartUpException("Unknown exception");
  }

  ui::win32::BuilderWindow window(application, ui::win32::builderFormOf(form));
  if (!window.create()) {
    MessageBoxW(nullptr, L"The window could not be created.", title, MB_OK | MB_ICONERROR);
    return 1;
  }
  mainWindow = &window;
  window.show(showCommand);
  const int status = application.run();
  mainWindow = nullptr;
  return status;
}
