// morvane on Linux: the builder's conversion for build pipelines. It carries
// the built engine programs and writes exactly their bytes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builder/conversion.h"
#include "builder/terminal_progress.h"
#include "rewriter/version_resource.h"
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
    "  --engine-file FILE   any other Windows program with a resource section\n"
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
    "  --message TEXT       shown before its window opens (OK or Cancel)\n"
    "  --silent[=quiet]     extracts all to --dest without a question, showing\n"
    "                       only its progress (nothing with =quiet), then --run\n"
    "  --language FILE      a language table (.lng) carried inside it\n"
    "\n"
    "  --                   what follows is ZIP, even when it starts with '-'\n"
    "  -h, --help           this text\n"
    "  --version            the version\n"
    "\n"
    "Exit status: 0 the program is written; 1 it is not (the reason on standard\n"
    "error, nothing written, an older file at OUT untouched); 7 the command line\n"
    "is wrong.\n";

constexpr int exitUsage = 7;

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


}  // namespace

int main(int argc, char** argv) {
  SetFatalErrorReporter(reportFatal);
  std::string zip, output, engineName = "x86", engineFile;
  bool engineChosen = false, outputGiven = false, optionsEnded = false;
  builder::ProgramOptions options;
  settings::ProgramSettings& wanted = options.settings;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A long option's value follows '=' or is the next argument.
    auto value = [&](const char* name, std::string& into) {
      const std::size_t length = std::strlen(name);
      if (argument.size() > length && argument[length] == '=') {
        into = argument.substr(length + 1);
      } else if (i + 1 < argc) {
        into = argv[++i];
      } else {
        return false;
      }
      return !into.empty();
    };
    auto isLong = [&](const char* name) {
      const std::size_t length = std::strlen(name);
      return argument.compare(0, length, name) == 0 && (argument.size() == length || argument[length] == '=');
    };
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      if (!zip.empty()) return usageError("more than one zip file named: " + zip + ", " + argument);
      zip = argument;
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "-h" || argument == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (argument == "--version") {
      std::puts("morvane 1.0");
      return 0;
    } else if (argument.compare(0, 2, "-o") == 0) {
      output = argument.size() > 2 ? argument.substr(2) : i + 1 < argc ? argv[++i] : "";
      if (output.empty()) return usageError("-o needs a file name");
      outputGiven = true;
    } else if (isLong("--output")) {
      if (!value("--output", output)) return usageError("--output needs a file name");
      outputGiven = true;
    } else if (isLong("--engine")) {
      if (!value("--engine", engineName)) return usageError("--engine needs x86 or x64");
      if (engineName != "x86" && engineName != "x64") return usageError("unknown engine '" + engineName + "': use x86 or x64");
      engineChosen = true;
    } else if (isLong("--engine-file")) {
      if (!value("--engine-file", engineFile)) return usageError("--engine-file needs a file name");
    } else if (isLong("--title")) {
      if (!value("--title", wanted.title)) return usageError("--title needs a text");
    } else if (isLong("--icon")) {
      if (!value("--icon", options.iconPath)) return usageError("--icon needs an .ico file");
    } else if (isLong("--version-info")) {
      std::string pair;
      if (!value("--version-info", pair) || pair.find('=') == std::string::npos) {
        return usageError("--version-info needs KEY=VALUE");
      }
      const std::string key = pair.substr(0, pair.find('='));
      if (CanonicalVersionKey(key).empty()) {
        std::string known;
        for (const std::string& each : VersionStringKeys()) known += (known.empty() ? "" : ", ") + each;
        return usageError("unknown --version-info key '" + key + "': use one of " + known);
      }
      options.versionInfo.emplace_back(key, pair.substr(pair.find('=') + 1));
    } else if (isLong("--dest")) {
      if (!value("--dest", wanted.dest)) return usageError("--dest needs a path");
    } else if (isLong("--run")) {
      if (!value("--run", wanted.run)) return usageError("--run needs a command");
    } else if (argument == "--run-wait") {
      wanted.runWait = true;
    } else if (isLong("--message")) {
      if (!value("--message", wanted.message)) return usageError("--message needs a text");
    } else if (argument == "--silent" || argument == "--silent=progress") {
      wanted.silent = settings::Silent::progress;
    } else if (argument == "--silent=quiet") {
      wanted.silent = settings::Silent::quiet;
    } else if (isLong("--silent")) {
      return usageError("unknown --silent mode '" + argument.substr(9) + "': use --silent or --silent=quiet");
    } else if (isLong("--language")) {
      if (!value("--language", options.languagePath)) return usageError("--language needs a .lng file");
    } else {
      return usageError("unknown option " + argument);
    }
  }
  if (zip.empty()) return usageError("no zip file named");
  if (engineChosen && !engineFile.empty()) return usageError("--engine and --engine-file exclude each other");

  std::vector<unsigned char> other;
  builder::EngineImage engine;
  if (!engineFile.empty()) {
    std::string why;
    if (!readWhole(engineFile, other, why)) return fail("cannot read the engine file " + engineFile + ": " + why);
    engine = {other.data(), other.size()};
  } else if (engineName == "x64") {
    engine = {morvane_engine_x64, static_cast<std::size_t>(morvane_engine_x64_end - morvane_engine_x64)};
  } else {
    engine = {morvane_engine_x86, static_cast<std::size_t>(morvane_engine_x86_end - morvane_engine_x86)};
  }

  // As cp does: an output naming a folder receives the program under the
  // zip's own name.
  std::string exe = outputGiven ? output : builder::OutputPathFor(zip);
  if (outputGiven && (isFolderName(output) || platform::isFolder(output))) {
    if (!platform::isFolder(output)) return fail("the output folder " + output + " does not exist");
    const std::string name = builder::OutputPathFor(zip).substr(paths::folderPart(zip).size());
    exe = output + (isFolderName(output) ? "" : "/") + name;
  }
  std::vector<std::string> warnings;
  builder::TerminalProgress shown(stderr, isatty(fileno(stderr)) == 1, "morvane: writing " + exe, [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  shownProgress = &shown;
  const std::string failure = builder::ConvertZip(
      zip, exe, engine, options, &warnings,
      [&shown](std::uint64_t written, std::uint64_t expected) { shown.update(written, expected); });
  shown.finish();
  shownProgress = nullptr;
  if (!failure.empty()) return fail(failure);
  for (const std::string& warning : warnings) {
    std::fprintf(stderr, "morvane: warning: %s\n", utf8::forTerminal(warning).c_str());
  }
  std::printf("%s\n", exe.c_str());
  return 0;
}
