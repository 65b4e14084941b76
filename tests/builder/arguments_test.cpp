// The command lines of the builder's window program and of its console.
#include "builder/arguments.h"

#include <gtest/gtest.h>

using builder::ConsoleArguments;
using builder::WindowArguments;

// Each row is parsed on its own and all three result fields are compared, so a row also pins the
// fields that must stay empty, such as Zip after a help or usage error.
TEST(WindowArguments, HelpVersionEndOfOptionsAndUsageErrors) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's own name
    WindowArguments::Kind what;
    std::string zip;
    std::string fault;
  };
  // Finding no zip is not an error here: an empty line, or "--" alone, gives open with an empty
  // Zip, and a second name is dropped. After "--" a leading dash loses its meaning, so {"--",
  // "--help"} opens a zip called "--help". A lone "-" counts as a name too.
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
    // The parser expects the program's name as element zero, which the rows leave out. The
    // expected fault starts with "morvane:" although "morvane.exe" is passed, so the prefix is not
    // this element verbatim.
    std::vector<std::string> arguments{"morvane.exe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const WindowArguments parsed = builder::ParseWindowArguments(arguments);
    // The trace labels a failure with the row's first argument. The empty check must come first,
    // because indexing an empty vector is undefined.
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments[0]);
    EXPECT_EQ(parsed.What, c.what);
    EXPECT_EQ(parsed.Zip, c.zip);
    EXPECT_EQ(parsed.Fault, c.fault);
  }
}

// The first fault ends the parsing and is the one named; values follow '='
// or come as the next argument.
TEST(ConsoleArguments, ValuesFaultsAndTheirOrder) {
  struct Case {
    std::vector<std::string> arguments;  // after the program's own name
    // Only the kind and the fault are compared for these rows; parsed values are checked by the
    // long command line after the loop.
    ConsoleArguments::Kind what;
    std::string fault;
  };
  // Order decides between rows with the same arguments: "--bogus" before "--help" is a fault,
  // while "--help" first wins and the unknown option is never reported. An empty value, as in
  // "--output=", is refused like a missing one. A switch without a value, given one, is unknown as
  // a whole: "--run-wait=yes".
  const Case cases[] = {
      {{"a.zip"}, ConsoleArguments::convert, ""},
      {{}, ConsoleArguments::usageError, "no zip file named"},
      {{"a.zip", "b.zip"}, ConsoleArguments::usageError, "more than one zip file named: a.zip, b.zip"},
      {{"--bogus", "--help"}, ConsoleArguments::usageError, "unknown option --bogus"},
      {{"--help", "--bogus"}, ConsoleArguments::help, ""},
      {{"--version"}, ConsoleArguments::version, ""},
      {{"a.zip", "-o"}, ConsoleArguments::usageError, "-o needs a file name"},
      {{"a.zip", "--output="}, ConsoleArguments::usageError, "--output needs a file name"},
      {{"a.zip", "--password-check"}, ConsoleArguments::usageError, "--password-check needs a password"},
      {{"a.zip", "--engine", "arm"}, ConsoleArguments::usageError, "unknown engine 'arm': use x86 or x64"},
      {{"a.zip", "--engine=x64", "--engine-file", "e.exe"}, ConsoleArguments::usageError,
       "--engine and --engine-file exclude each other"},
      {{"a.zip", "--silent=loud"}, ConsoleArguments::usageError,
       "unknown --silent mode 'loud': use --silent or --silent=quiet"},
      {{"a.zip", "--version-info", "Bogus=1"}, ConsoleArguments::usageError,
       "unknown --version-info key 'Bogus': use one of CompanyName, FileDescription, FileVersion, ProductName, "
       "ProductVersion, LegalCopyright, OriginalFilename, InternalName, Comments"},
      {{"a.zip", "--version-info=CompanyName"}, ConsoleArguments::usageError, "--version-info needs KEY=VALUE"},
      {{"a.zip", "--run-wait=yes"}, ConsoleArguments::usageError, "unknown option --run-wait=yes"},
      {{"--", "--help"}, ConsoleArguments::convert, ""},
      {{"a.zip", "--codepage"}, ConsoleArguments::usageError,
       "--codepage takes the number of a code page names can be read in (866, 932, ...), not ''"},
      {{"a.zip", "--codepage=cp866"}, ConsoleArguments::usageError,
       "--codepage takes the number of a code page names can be read in (866, 932, ...), not 'cp866'"},
      {{"a.zip", "--codepage", "12345"}, ConsoleArguments::usageError,
       "--codepage takes the number of a code page names can be read in (866, 932, ...), not '12345'"},
      {{"a.zip", "--codepage", "70000"}, ConsoleArguments::usageError,
       "--codepage takes the number of a code page names can be read in (866, 932, ...), not '70000'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"morvane"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ConsoleArguments parsed = builder::ParseConsoleArguments(arguments);
    // The last argument is the label here because many rows begin with the same "a.zip".
    SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.back());
    EXPECT_EQ(parsed.What, c.what);
    EXPECT_EQ(parsed.Fault, c.fault);
  }

  // One line mixes the three ways to give a value: attached (-oout.exe), after '=' and as the next
  // argument. "--" has to stay just before "-a.zip", or that name would be read as an option.
  const ConsoleArguments parsed = builder::ParseConsoleArguments(
      {"morvane", "-oout.exe", "--engine", "x64", "--title=Photos", "--dest", "%TEMP%\\p", "--run=setup.exe -q",
       "--run-wait", "--cleanup", "--silent=quiet", "--message", "Hi\\nthere", "--icon", "p.ico", "--language=fr.lng",
       "--version-info", "ProductName=P", "--codepage=0932", "--password-check", "pw 1", "--", "-a.zip"});
  EXPECT_EQ(parsed.What, ConsoleArguments::convert);
  EXPECT_EQ(parsed.Zip, "-a.zip");
  EXPECT_EQ(parsed.Output, "out.exe");
  EXPECT_EQ(parsed.EngineName, "x64");
  const settings::ProgramSettings& wanted = parsed.Options.settings;
  EXPECT_EQ(wanted.title, "Photos");
  // The variable stays unexpanded; parsing keeps the text as typed.
  EXPECT_EQ(wanted.dest, "%TEMP%\\p");
  EXPECT_EQ(wanted.run, "setup.exe -q");
  EXPECT_TRUE(wanted.runWait);
  EXPECT_TRUE(wanted.cleanup);
  EXPECT_EQ(wanted.silent, settings::Silent::quiet);
  EXPECT_EQ(wanted.message, "Hi\nthere");  // a typed backslash-n is a line break
  // "0932" comes back as "932", so the leading zero is dropped rather than the typed text kept.
  EXPECT_EQ(wanted.codePage, "932");
  EXPECT_EQ(parsed.Options.iconPath, "p.ico");
  EXPECT_EQ(parsed.Options.languagePath, "fr.lng");
  EXPECT_EQ(parsed.Options.passwordCheck, "pw 1");
  // ASSERT stops the test here if the count is wrong, since the next lines index element 0 and
  // would read past the end of an empty list.
  ASSERT_EQ(parsed.Options.versionInfo.size(), 1u);
  EXPECT_EQ(parsed.Options.versionInfo[0].first, "ProductName");
  EXPECT_EQ(parsed.Options.versionInfo[0].second, "P");
}
