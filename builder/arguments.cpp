#include "builder/arguments.h"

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

}  // namespace builder
