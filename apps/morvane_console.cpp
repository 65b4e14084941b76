// morvane on Linux: the builder's conversion for build pipelines. It carries
// the built engine programs and writes exactly their bytes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/arguments.h"
#include "builder/conversion.h"
#include "builder/program_contents.h"
#include "builder/terminal_progress.h"
#include "common/engine_contract.h"
#include "common/paths.h"
#include "common/utf8.h"
#include "platform/platform.h"
#include "rewriter/fatal_error.h"

extern "C" {
extern const unsigned char morvane_engine_x86[];
extern const unsigned char morvane_engine_x86_end[];
extern const unsigned char morvane_engine_x64[];
extern const unsigned char morvane_engine_x64_end[];
}

namespace {

const char usage[] =
    "usage: morvane [options] [--] ZIP\n"
    "       morvane --show PROGRAM\n"
    "Turns ZIP into a self-extracting Windows program: the engine program is\n"
    "written beside ZIP, named after it with the extension .exe, and ZIP is\n"
    "inserted into it as its resource RCDATA 1. The zip is read first: one the\n"
    "program could not extract is refused, and nothing is written. The path of\n"
    "the program written is printed on standard output; messages go to\n"
    "standard error.\n"
    "\n"
    "options:\n"
    "  -o OUT, -oOUT, --output OUT, --output=OUT\n"
    "                       write the program to OUT instead; an existing folder\n"
    "                       (or OUT ending in /) receives ZIP's name with .exe\n"
    "  --engine x86         the 32-bit engine, selvik.exe (the default)\n"
    "  --engine x64         the 64-bit engine, selvik64.exe\n"
    "  --engine-file FILE   any other Windows program with a resource section; a\n"
    "                       program made by morvane keeps its settings, icon,\n"
    "                       version strings and language table unless given again\n"
    "  --clear-settings     with --engine-file: its settings are not kept\n"
    "  --show PROGRAM       prints what PROGRAM, made by morvane, carries: engine,\n"
    "                       archive, settings, icon, version strings, language\n"
    "                       table, execution level, signature (nothing is written)\n"
    "\n"
    "what the program made shows and does (nothing of it when none is given):\n"
    "  --title TEXT         its window's caption\n"
    "  --icon FILE.ico      its icon, every image of FILE.ico\n"
    "  --version-info KEY=VALUE\n"
    "                       a string of its version information (repeatable);\n"
    "                       KEY: CompanyName, FileDescription, FileVersion,\n"
    "                       ProductName, ProductVersion, LegalCopyright,\n"
    "                       OriginalFilename (default: the program's file name),\n"
    "                       InternalName, Comments\n"
    "  --dest PATH          the destination it proposes; may hold %TEMP%,\n"
    "                       %DESKTOP%, %DOCUMENTS%, %DOWNLOADS%, %PROGRAMDIR%, %NAME%\n"
    "  --run COMMAND        started in the destination after an extraction of\n"
    "                       all entries succeeded; its program must be in ZIP\n"
    "  --run-wait           waits for COMMAND and ends with its exit status\n"
    "  --cleanup            with --run-wait and a destination under %TEMP%: deletes\n"
    "                       the folder it extracted into once COMMAND and every\n"
    "                       process COMMAND started have ended (Windows)\n"
    "  --message TEXT       shown before its window opens (OK or Cancel); \\n in\n"
    "                       TEXT is a line break, \\\\ one backslash\n"
    "  --silent[=quiet]     extracts all to --dest without a question, showing\n"
    "                       only its progress (nothing with =quiet), then --run\n"
    "  --language FILE      a language table (.lng) carried inside it\n"
    "  --admin              it asks for administrator rights when started (its\n"
    "                       manifest's requireAdministrator)\n"
    "  --codepage N         it reads names that ZIP stores without the UTF-8 flag\n"
    "                       and without a Unicode Path field, and that no Unix\n"
    "                       tool wrote, in code page N (866, 932, ...); without\n"
    "                       it, in the recipient's OEM code page (morvane warns)\n"
    "  --password-check PASSWORD\n"
    "                       refuses ZIP unless PASSWORD opens every encrypted\n"
    "                       entry; never stored (an encrypted ZIP is taken with a\n"
    "                       warning: whoever runs the program needs the password)\n"
    "\n"
    "  --                   what follows is ZIP, even when it starts with '-'\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "\n"
    "Exit status: 0 the program is written; 1 it is not (the reason on standard\n"
    "error, nothing written, an older file at OUT untouched), or with --show the\n"
    "file is not a program morvane made; 7 the command line is wrong.\n";

using contract::exitUsage;

// The progress line, if one is shown, is erased before a fatal message.
builder::TerminalProgress* shownProgress = nullptr;

void reportFatal(const std::string& message) {
  if (shownProgress != nullptr) shownProgress->finish();
  std::fprintf(stderr, "morvane: %s\n", message.c_str());
  std::fflush(stderr);
}

// Messages name entries of the zip, which anyone may have named: what a
// terminal would act on is shown escaped.
int fail(const std::string& message) {
  std::fprintf(stderr, "morvane: %s\n", utf8::forTerminal(message).c_str());
  return 1;
}

int usageError(const std::string& fault) {
  std::fprintf(stderr, "morvane: %s; see morvane --help\n", fault.c_str());
  return exitUsage;
}

// Every read a claim the image and zip readers check; a file they refuse
// ends the process through FatalError, status 1, as a refused conversion.
int show(const std::string& program) {
  std::string text, why;
  if (!builder::DescribeProgram(program, text, why)) return fail(why);
  std::fputs(utf8::forTerminal(text, true).c_str(), stdout);
  return 0;
}

bool isFolderName(const std::string& path) { return !path.empty() && path.back() == '/'; }

bool readWhole(const std::string& path, std::vector<unsigned char>& bytes, std::string& why) {
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  unsigned char block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) bytes.insert(bytes.end(), block, block + got);
  const bool ok = !std::ferror(stream);
  std::fclose(stream);
  if (!ok) why = "read error";
  return ok;
}

// The engine the program is made from: the one built in, or a file, which
// may be a produced program whose carried settings, icon and version go on
// into the new one when not given again. Empty, or why the file is refused.
std::string chooseEngine(const builder::ConsoleArguments& arguments, builder::ProgramOptions& options,
                         std::vector<unsigned char>& file, builder::EngineImage& engine, std::string& kept) {
  const builder::EngineImage x86 = {morvane_engine_x86,
                                    static_cast<std::size_t>(morvane_engine_x86_end - morvane_engine_x86)};
  const builder::EngineImage x64 = {morvane_engine_x64,
                                    static_cast<std::size_t>(morvane_engine_x64_end - morvane_engine_x64)};
  if (arguments.EngineFile.empty()) {
    engine = arguments.EngineName == "x64" ? x64 : x86;
    return {};
  }
  std::string why;
  if (!readWhole(arguments.EngineFile, file, why)) {
    return "cannot read the engine file " + arguments.EngineFile + ": " + why;
  }
  engine = {file.data(), file.size()};
  return builder::KeepFromProgram(arguments.EngineFile, options, kept, {x86, x64});
}

// As cp does: an output naming a folder receives the program under the
// zip's own name. Empty when the folder named does not exist.
std::string programPath(const std::string& zip, const std::string& output) {
  if (output.empty()) return builder::OutputPathFor(zip);
  if (!isFolderName(output) && !platform::isFolder(output)) return output;
  if (!platform::isFolder(output)) return {};
  const std::string name = builder::OutputPathFor(zip).substr(paths::folderPart(zip).size());
  return output + (isFolderName(output) ? "" : "/") + name;
}

}  // namespace

int main(int argc, char** argv) {
  SetFatalErrorReporter(reportFatal);
  const builder::ConsoleArguments arguments = builder::ParseConsoleArguments(std::vector<std::string>(argv, argv + argc));
  switch (arguments.What) {
    case builder::ConsoleArguments::help: std::fputs(usage, stdout); return 0;
    case builder::ConsoleArguments::version: std::puts("morvane 1.0"); return 0;
    case builder::ConsoleArguments::usageError: return usageError(arguments.Fault);
    case builder::ConsoleArguments::show: return show(arguments.Program);
    case builder::ConsoleArguments::convert: break;
  }
  std::vector<unsigned char> file;
  builder::EngineImage engine;
  std::string kept;
  builder::ProgramOptions options = arguments.Options;
  const std::string refused = chooseEngine(arguments, options, file, engine, kept);
  if (!refused.empty()) return fail(refused);
  const std::string exe = programPath(arguments.Zip, arguments.Output);
  if (exe.empty()) return fail("the output folder " + arguments.Output + " does not exist");

  std::vector<std::string> warnings;
  builder::TerminalProgress shown(stderr, isatty(fileno(stderr)) == 1, "morvane: writing " + exe, [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  shownProgress = &shown;
  const std::string failure = builder::ConvertZip(
      arguments.Zip, exe, engine, options, &warnings,
      [&shown](std::uint64_t written, std::uint64_t expected) { shown.update(written, expected); });
  shown.finish();
  shownProgress = nullptr;
  if (!failure.empty()) return fail(failure);
  // Said once the program is made: a refusal stays one line.
  if (!kept.empty()) {
    std::fprintf(stderr, "morvane: kept from %s: %s\n", utf8::forTerminal(arguments.EngineFile).c_str(),
                 utf8::forTerminal(kept).c_str());
  }
  for (const std::string& warning : builder::IneffectiveArguments(arguments)) warnings.push_back(warning);
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "morvane: warning: %s\n", utf8::forTerminal(warning).c_str());
  }
  std::printf("%s\n", exe.c_str());
  return 0;
}
