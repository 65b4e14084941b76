#include "builder/arguments.h"

#include <cstring>

#include "builder/conversion.h"
#include "platform/platform.h"
#include "rewriter/version_resource.h"

namespace builder {

WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments) {
  WindowArguments parsed;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "/?" || argument == "-h" || argument == "--help") {
      parsed.What = WindowArguments::help;
      return parsed;
    }
    if (argument == "--version") {
      parsed.What = WindowArguments::version;
      return parsed;
    }
    if (argument == "--") {
      if (i + 1 < arguments.size()) parsed.Zip = arguments[i + 1];
      return parsed;
    }
    if (argument.size() > 1 && argument[0] == '-') {
      parsed.What = WindowArguments::usageError;
      parsed.Fault = "morvane: unknown option " + argument + "; see morvane --help";
      return parsed;
    }
    parsed.Zip = argument;
    return parsed;
  }
  return parsed;
}

namespace {

// Walks the console's arguments: a long option's value follows '=' or is the
// next argument.
class ConsoleParser {
 public:
  explicit ConsoleParser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  ConsoleArguments parse() {
    bool optionsEnded = false;
    for (i_ = 1; i_ < arguments_.size() && parsed_.What == ConsoleArguments::convert; ++i_) {
      const std::string& argument = arguments_[i_];
      if (!optionsEnded && isLong(argument, "--show")) {
        // What it reads is a program, never a zip: nothing else may come
        // with it, so that no option seems to have been applied.
        if (!value(argument, "--show", parsed_.Program)) fault("--show needs a program");
        if (arguments_.size() != (argument == "--show" ? 3u : 2u)) fault("--show takes one program and nothing else");
        if (parsed_.What == ConsoleArguments::convert) parsed_.What = ConsoleArguments::show;
        return parsed_;
      }
      if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
        if (!parsed_.Zip.empty()) fault("more than one zip file named: " + parsed_.Zip + ", " + argument);
        parsed_.Zip = argument;
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "-h" || argument == "--help") {
        parsed_.What = ConsoleArguments::help;
      } else if (argument == "--version") {
        parsed_.What = ConsoleArguments::version;
      } else if (!option(argument)) {
        fault("unknown option " + argument);
      }
    }
    if (parsed_.What != ConsoleArguments::convert) return parsed_;
    if (parsed_.Zip.empty()) {
      fault("no zip file named");
    } else if (!parsed_.EngineName.empty() && !parsed_.EngineFile.empty()) {
      fault("--engine and --engine-file exclude each other");
    }
    return parsed_;
  }

 private:
  // False for a switch that is none of the options.
  bool option(const std::string& argument) {
    settings::ProgramSettings& wanted = parsed_.Options.settings;
    const struct {
      const char* name;
      std::string* into;
      const char* missing;
    } texts[] = {
        {"--output", &parsed_.Output, "--output needs a file name"},
        {"--engine", &parsed_.EngineName, "--engine needs x86 or x64"},
        {"--engine-file", &parsed_.EngineFile, "--engine-file needs a file name"},
        {"--title", &wanted.title, "--title needs a text"},
        {"--icon", &parsed_.Options.iconPath, "--icon needs an .ico file"},
        {"--dest", &wanted.dest, "--dest needs a path"},
        {"--run", &wanted.run, "--run needs a command"},
        {"--message", &wanted.message, "--message needs a text"},
        {"--language", &parsed_.Options.languagePath, "--language needs a .lng file"},
        {"--password-check", &parsed_.Options.passwordCheck, "--password-check needs a password"},
    };
    for (const auto& text : texts) {
      if (!isLong(argument, text.name)) continue;
      if (!value(argument, text.name, *text.into)) fault(text.missing);
      // A shell gives no easy line break: \n in the message is one.
      if (text.into == &wanted.message) wanted.message = MessageLineBreaks(wanted.message);
      if (text.into == &parsed_.EngineName && parsed_.What == ConsoleArguments::convert &&
          parsed_.EngineName != "x86" && parsed_.EngineName != "x64") {
        fault("unknown engine '" + parsed_.EngineName + "': use x86 or x64");
      }
      return true;
    }
    if (argument.compare(0, 2, "-o") == 0) {
      parsed_.Output = argument.size() > 2 ? argument.substr(2) : next();
      if (parsed_.Output.empty()) fault("-o needs a file name");
    } else if (isLong(argument, "--version-info")) {
      versionInfo(argument);
    } else if (isLong(argument, "--codepage")) {
      codePage(argument);
    } else if (argument == "--run-wait") {
      wanted.runWait = true;
    } else if (argument == "--cleanup") {
      wanted.cleanup = true;
    } else if (argument == "--admin") {
      parsed_.Options.administrator = true;
    } else if (argument == "--clear-settings") {
      parsed_.Options.clearSettings = true;
    } else if (argument == "--silent" || argument == "--silent=progress") {
      wanted.silent = settings::Silent::progress;
    } else if (argument == "--silent=quiet") {
      wanted.silent = settings::Silent::quiet;
    } else if (isLong(argument, "--silent")) {
      fault("unknown --silent mode '" + argument.substr(9) + "': use --silent or --silent=quiet");
    } else {
      return false;
    }
    return true;
  }

  // A code page the program could not read names in on this system is
  // most likely mistyped.
  void codePage(const std::string& argument) {
    std::string text;
    value(argument, "--codepage", text);
    const unsigned number = settings::codePageNumber(text);
    if (number == 0 || !platform::canReadCodePage(number)) {
      fault("--codepage takes the number of a code page names can be read in (866, 932, ...), not '" + text + "'");
      return;
    }
    parsed_.Options.settings.codePage = std::to_string(number);
  }

  void versionInfo(const std::string& argument) {
    std::string pair;
    if (!value(argument, "--version-info", pair) || pair.find('=') == std::string::npos) {
      fault("--version-info needs KEY=VALUE");
      return;
    }
    const std::string key = pair.substr(0, pair.find('='));
    if (CanonicalVersionKey(key).empty()) {
      std::string known;
      for (const std::string& each : VersionStringKeys()) known += (known.empty() ? "" : ", ") + each;
      fault("unknown --version-info key '" + key + "': use one of " + known);
      return;
    }
    parsed_.Options.versionInfo.emplace_back(key, pair.substr(pair.find('=') + 1));
  }

  static bool isLong(const std::string& argument, const char* name) {
    const std::size_t length = std::strlen(name);
    return argument.compare(0, length, name) == 0 && (argument.size() == length || argument[length] == '=');
  }
  bool value(const std::string& argument, const char* name, std::string& into) {
    const std::size_t length = std::strlen(name);
    into = argument.size() > length && argument[length] == '=' ? argument.substr(length + 1) : next();
    return !into.empty();
  }
  std::string next() { return i_ + 1 < arguments_.size() ? arguments_[++i_] : std::string(); }
  void fault(const std::string& text) {
    if (parsed_.What != ConsoleArguments::convert) return;
    parsed_.What = ConsoleArguments::usageError;
    parsed_.Fault = text;
  }

  const std::vector<std::string>& arguments_;
  std::size_t i_ = 1;
  ConsoleArguments parsed_;
};

}  // namespace

ConsoleArguments ParseConsoleArguments(const std::vector<std::string>& arguments) {
  return ConsoleParser(arguments).parse();
}

std::vector<std::string> IneffectiveArguments(const ConsoleArguments& arguments) {
  std::vector<std::string> unused;
  if (arguments.Options.clearSettings && arguments.EngineFile.empty()) {
    unused.push_back("--clear-settings changes nothing: only a program given with --engine-file carries settings");
  }
  return unused;
}

}  // namespace builder
