// The builders' command lines, parsed here, apart from their entry points,
// so that tests run them: the window program's (morvane.exe: a zip to
// convert at once, or the help, the version, and the usage error that names
// what is wrong) and the Linux console's (a zip and what to make of it).
#pragma once

#include <string>
#include <vector>

#include "builder/conversion.h"
#include "common/engine_contract.h"

namespace builder {

struct WindowArguments {
  enum Kind { open, help, version, usageError };
  Kind What = open;
  std::string Zip;    // with `open`: the zip to convert first, or empty
  std::string Fault;  // with `usageError`: the whole message to show
};

// `arguments` as the system gives them, the program first. "/?", "-h" and
// "--help" ask for the help, "--version" for the version; "--" makes the
// next argument the zip whatever it starts with; any other argument starting
// with '-' is a usage error. Arguments after the zip are ignored, as they
// always were.
WindowArguments ParseWindowArguments(const std::vector<std::string>& arguments);

// The console builder's command line: morvane [options] [--] ZIP.
struct ConsoleArguments {
  enum Kind { convert, show, help, version, usageError };
  Kind What = convert;
  std::string Fault;       // with `usageError`: what is wrong, without the program's name
  std::string Zip;
  std::string Program;     // with `show`: the program to describe
  std::string Output;      // -o, --output: empty when not given
  std::string EngineName;  // --engine x86 or x64: empty when not given
  std::string EngineFile;  // --engine-file
  ProgramOptions Options;
};

// `arguments` as the system gives them, the program first. The first help
// or version switch ends the parsing; so does the first fault. --show PROGRAM
// stands alone.
ConsoleArguments ParseConsoleArguments(const std::vector<std::string>& arguments);

// What the console's arguments ask that the program made would never use
// or that changes nothing, beyond IneffectiveOptions' (which the conversion
// adds itself): one sentence each.
std::vector<std::string> IneffectiveArguments(const ConsoleArguments& arguments);

using contract::exitUsage;

}  // namespace builder
