// selvik.exe / selvik64.exe: the engine. Without switches it shows its window
// and lists the archive held in its own RCDATA resource 1; with switches it
// runs the same commands unattended from its command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "extractor/command_line.h"
#include "extractor/unzipUnit1.h"
#include "platform/engine_services.h"
#include "ui/win32/application.h"
#include "ui/win32/engine_window.h"
#include "ui/win32/progress_window.h"

namespace {

platform::EmbeddedArchive ownArchive(const void*& bytes, std::uint32_t& size) {
  return platform::findEmbeddedArchive(bytes, size);
}

bool usableHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A GUI program starts with no console. Output that was redirected (to a
// file or a pipe, as wine passes a Unix shell's) is kept; otherwise the
// console of the command prompt that started us, when there is one,
// receives it.
void attachConsole() {
  const bool output = usableHandle(STD_OUTPUT_HANDLE);
  const bool error = usableHandle(STD_ERROR_HANDLE);
  if (output && error) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!output) std::freopen("CONOUT$", "w", stdout);
  if (!error) std::freopen("CONOUT$", "w", stderr);
}

// The settings' silent mode: no window and no question, only the progress
// and a Cancel button unless the sender asked for nothing at all.
int runSilently(ui::win32::Application& application, Tunzip_f& form) {
  EngineCommands& commands = form.commands;
  const bool shown = commands.Settings.silent == settings::Silent::progress;
  ui::win32::ProgressWindow window(application, form.ProgressBar1, commands.CurrentEntry, commands.Cancelled);
  // Without its window the extraction still runs, as in the quiet mode.
  if (shown) window.create(form.Caption);
  const int status = extractSilently(commands, form.Edit2.Text);
  window.close();
  // The end of a failed run is said, not asked; the quiet mode leaves it to
  // the exit status.
  const bool failed = commands.archiveFailed || commands.entryFailed || commands.runFailed || form.Edit2.Text.empty();
  // The failed entries with their reasons, when entries failed.
  if (shown && failed && !commands.Cancelled) {
    const std::string failures = commands.failuresText();
    application.Error(failures.empty() ? form.StatusBar1.Panels[0].Caption : failures);
  }
  return status;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  ui::win32::Application application(instance);
  application.Title = "selvik";
  const std::string programPath = platform::programPath();

  // --- Command line (unattended list, test and extraction) ---------------
  // The first argument starting with '-' (or Windows' own "/?") selects the
  // shared command-line driver; anything else opens the window. Its questions (no -y or -n) are
  // asked on the standard streams, as on Linux, never in a box: an
  // unattended run must not wait for a click. A GUI program has standard
  // input only when it was redirected (the prompt keeps reading the
  // console itself); without it every question is answered No, which
  // overwrites nothing.
  // The arguments as the system holds them, in UTF-16, made UTF-8 like
  // every text inside the program (__argv would have them in the ANSI code
  // page, with '?' for what it lacks).
  std::vector<std::string> arguments = ui::win32::commandLineArguments();
  if (arguments.size() > 1 && !arguments[1].empty() && (arguments[1][0] == '-' || arguments[1] == "/?")) {
    attachConsole();
    ConsoleApplication console(usableHandle(STD_INPUT_HANDLE) ? stdin : nullptr, stderr);
    // Null-terminated, as a C argument vector is.
    std::vector<char*> argv(arguments.size() + 1);
    for (std::size_t i = 0; i < arguments.size(); ++i) argv[i] = &arguments[i][0];
    const int status = runSelvikCommandLine(static_cast<int>(arguments.size()), argv.data(), console, ownArchive,
                                            programPath, platform::findNamedResource);
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
  }

  Tunzip_f form(application, programPath, ownArchive);
  form.commands.CarriedResource = platform::findNamedResource;
  ui::win32::readLocaleSeparators(form.DateSeparator, form.TimeSeparator);
  form.FormCreate();
  if (form.commands.Settings.silent != settings::Silent::off) return runSilently(application, form);
  if (!form.commands.Settings.message.empty() &&
      application.showMessage(form.commands.Settings.message, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
    return exitCancelled;
  }
  // The window's "Extract all" starts the sender's command once every entry
  // succeeded.
  form.RunAfterExtractAll = true;

  ui::win32::EngineWindow window(application, ui::win32::engineFormOf(form));
  if (!window.create()) {
    application.Error("The window could not be created.");
    return 1;
  }
  window.show(showCommand);
  window.run([&form] { form.FormShow(); });
  const int status = application.run();
  // A command cancelled last (its question's Cancel, or the close button
  // while it ran) ends the program as a cancelled silent run does.
  return status == exitSuccess && form.Cancelled ? exitCancelled : status;
}
