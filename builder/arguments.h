// The command line of the builder's window program (morvane.exe): a zip to
// convert at once, or the help, the version, and the usage error that names
// what is wrong. Parsed here, apart from WinMain, so that tests run it.
#pragma once

#include <string>
#include <vector>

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

// The usage status of both programs' command lines.
constexpr int exitUsage = 7;

}  // namespace builder
