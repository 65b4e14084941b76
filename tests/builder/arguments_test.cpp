// The command line of the builder's window program.
#include "builder/arguments.h"

#include <gtest/gtest.h>

using builder::WindowArguments;

TEST(WindowArguments, HelpVersionEndOfOptionsAndUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's own name
    WindowArguments::Kind what;
    std::string zip;
    std::string fault;
  };
  const Case cases[] = {
      {{}, WindowArguments::open, "", ""},
      {{"C:\\data\\backup.zip"}, WindowArguments::open, "C:\\data\\backup.zip", ""},
      {{"backup.zip", "ignored"}, WindowArguments::open, "backup.zip", ""},
      {{"/?"}, WindowArguments::help, "", ""},
      {{"-h"}, WindowArguments::help, "", ""},
      {{"--help"}, WindowArguments::help, "", ""},
      {{"--version"}, WindowArguments::version, "", ""},
      {{"--", "-odd name.zip"}, WindowArguments::open, "-odd name.zip", ""},
      {{"--", "--help"}, WindowArguments::open, "--help", ""},
      {{"--"}, WindowArguments::open, "", ""},
      {{"--bogus", "backup.zip"}, WindowArguments::usageError, "", "morvane: unknown option --bogus; see morvane --help"},
      {{"-"}, WindowArguments::open, "-", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"morvane.exe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const WindowArguments parsed = builder::ParseWindowArguments(arguments);
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
    EXPECT_EQ(parsed.What, c.what);
    EXPECT_EQ(parsed.Zip, c.zip);
    EXPECT_EQ(parsed.Fault, c.fault);
  }
}
