// The settings text a produced program carries: what the builder writes is
// read back the same, and what the engine must not trust is refused with a
// reason rather than half read.
#include "common/program_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using settings::ProgramSettings;
using settings::Silent;

void expectSame(const ProgramSettings& read, const ProgramSettings& written) {
  EXPECT_EQ(read.title, written.title);
  EXPECT_EQ(read.dest, written.dest);
  EXPECT_EQ(read.run, written.run);
  EXPECT_EQ(read.runWait, written.runWait);
  EXPECT_EQ(read.cleanup, written.cleanup);
  EXPECT_EQ(read.message, written.message);
  EXPECT_EQ(read.silent, written.silent);
  EXPECT_EQ(read.codePage, written.codePage);
}

ProgramSettings everything() {
  ProgramSettings all;
  all.title = "Setup of \xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // Été 日本
  all.dest = "%DOWNLOADS%\\%NAME%";
  all.run = "\"bin\\set up.exe\" /S --dir=\"a b\"";
  all.runWait = true;
  all.cleanup = true;
  all.message = "First line\nC:\\path\\n is not a break\r\nlast\\";
  all.silent = Silent::quiet;
  all.codePage = "866";
  return all;
}

TEST(ProgramSettings, WhatIsWrittenIsReadBack) {
  ProgramSettings onlyTitle;
  onlyTitle.title = "T";
  ProgramSettings progress;
  progress.dest = "%TEMP%";
  progress.silent = Silent::progress;
  for (const ProgramSettings& written : {everything(), onlyTitle, progress, ProgramSettings()}) {
    const std::string bytes = settings::FormatSettings(written);
    ProgramSettings read;
    read.title = "left over";
    std::string reason;
    ASSERT_TRUE(settings::ParseSettings(bytes.data(), bytes.size(), read, reason)) << reason << "\n" << bytes;
    EXPECT_EQ(reason, "");
    expectSame(read, written);
  }
}

TEST(ProgramSettings, TheWrittenFormIsTheDocumentedOne) {
  EXPECT_EQ(settings::FormatSettings(everything()),
            "selvik-settings 1\n"
            "title=Setup of \xC3\x89t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\n"
            "dest=%DOWNLOADS%\\\\%NAME%\n"
            "run=\"bin\\\\set up.exe\" /S --dir=\"a b\"\n"
            "run-wait=yes\n"
            "message=First line\\nC:\\\\path\\\\n is not a break\\r\\nlast\\\\\n"
            "silent=quiet\n"
            "codepage=866\n"
            "cleanup=yes\n");
  EXPECT_TRUE(ProgramSettings().empty());
  EXPECT_FALSE(everything().empty());
  EXPECT_EQ(settings::FormatSettings(ProgramSettings()), "selvik-settings 1\n");
}

TEST(ProgramSettings, ReadingTable) {
  struct Case {
    std::string text;
    bool read;
    const char* reason;  // part of the reason given
    const char* title;   // the title read, when read
  };
  const Case cases[] = {
      {"selvik-settings 1\ntitle=A\n", true, "", "A"},
      // CRLF line ends, no final line end, blank lines.
      {"selvik-settings 1\r\ntitle=A B\r\n\r\nsilent=progress\r\n", true, "", "A B"},
      {"selvik-settings 1\ntitle=no end", true, "", "no end"},
      {"selvik-settings 1", true, "", ""},
      // A key this version does not know: ignored, and said so.
      {"selvik-settings 1\ncolour=red\ntitle=A\nsize=2\n", true, "colour, size", "A"},
      // An equals sign inside the value is the value's.
      {"selvik-settings 1\ntitle=a=b\n", true, "", "a=b"},
      {"selvik-settings 1\ntitle=A\ntitle=B\n", true, "", "B"},
      // Escapes.
      {"selvik-settings 1\ntitle=a\\\\b\n", true, "", "a\\b"},
      {"selvik-settings 1\ntitle=a\\qb\n", false, "cannot be read: title=a\\qb", ""},
      {"selvik-settings 1\ntitle=trailing\\\n", false, "cannot be read", ""},
      // Versions and headers.
      {"selvik-settings 2\ntitle=A\n", false, "unknown version (2)", ""},
      {"selvik-settings 10\n", false, "unknown version", ""},
      {"selvik-settings\n", false, "not a settings text", ""},
      {"title=A\n", false, "not a settings text", ""},
      {"", false, "not a settings text", ""},
      {"\xEF\xBB\xBFselvik-settings 1\n", false, "not a settings text", ""},
      // Unreadable text.
      {std::string("selvik-settings 1\ntitle=A\0B\n", 28), false, "not UTF-8", ""},
      {"selvik-settings 1\ntitle=caf\xE9\n", false, "not UTF-8", ""},
      {"selvik-settings 1\ntitle=\xC0\xAF\n", false, "not UTF-8", ""},
      // Lines and values this version cannot take.
      {"selvik-settings 1\njust words\n", false, "cannot be read: just words", ""},
      {"selvik-settings 1\nrun-wait=maybe\n", false, "a value run-wait cannot take: maybe", ""},
      {"selvik-settings 1\nsilent=loud\n", false, "a value silent cannot take: loud", ""},
      {"selvik-settings 1\nsilent=\n", false, "a value silent cannot take", ""},
      {"selvik-settings 1\nrun-wait=\n", false, "a value run-wait cannot take", ""},
      {"selvik-settings 1\nsilent=yes\n", false, "a value silent cannot take: yes", ""},
      {"selvik-settings 1\ncleanup=quiet\n", false, "a value cleanup cannot take: quiet", ""},
  };
  for (const Case& c : cases) {
    ProgramSettings out;
    out.title = "before";
    std::string reason;
    const bool read = settings::ParseSettings(c.text.data(), c.text.size(), out, reason);
    EXPECT_EQ(read, c.read) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << " gave: " << reason;
    if (c.read) {
      EXPECT_EQ(out.title, c.title) << c.text;
    } else {
      EXPECT_NE(reason, "") << c.text;
      EXPECT_EQ(out.title, "before") << "a refused text changed the settings: " << c.text;
    }
  }
}

namespace {

struct Case {
  ProgramSettings settings;
  const char* message;  // part of CheckSettings' message; "" = may be written
};

template <std::size_t count>
void expectVerdicts(const Case (&cases)[count]) {
  for (const Case& c : cases) {
    const std::string message = settings::CheckSettings(c.settings);
    if (*c.message == '\0') {
      EXPECT_EQ(message, "") << settings::FormatSettings(c.settings).substr(0, 200);
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos)
          << settings::FormatSettings(c.settings).substr(0, 200) << " gave: " << message;
    }
  }
}

}  // namespace

TEST(ProgramSettings, CheckTable) {
  auto with = [](void (*change)(ProgramSettings&)) {
    ProgramSettings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {ProgramSettings(), ""},
      {everything(), ""},
      {with([](ProgramSettings& s) { s.dest = "%DOWNLOADS%\\100%\\%NAME% %"; }), ""},
      {with([](ProgramSettings& s) { s.silent = Silent::progress; }), "needs a destination"},
      {with([](ProgramSettings& s) { s.silent = Silent::quiet; }), "needs a destination"},
      {with([](ProgramSettings& s) { s.title = "two\nlines"; }), "title holds a control"},
      {with([](ProgramSettings& s) { s.title = "tab\there"; }), "title holds a control"},
      {with([](ProgramSettings& s) { s.title = "caf\xE9"; }), "UTF-8"},
      {with([](ProgramSettings& s) { s.message = "a\r\nb\tc"; }), ""},
      {with([](ProgramSettings& s) { s.message = "bell\a"; }), "message holds a control"},
      {with([](ProgramSettings& s) { s.dest = "a\x7F"; }), "destination holds a control"},
      {with([](ProgramSettings& s) { s.dest = "%APPDATA%\\x"; }), "unknown folder %APPDATA%"},
      {with([](ProgramSettings& s) { s.dest = "%temp%\\x"; }), "unknown folder %temp%"},
      {with([](ProgramSettings& s) { s.runWait = true; }), "needs a run command"},
      {with([](ProgramSettings& s) { s.cleanup = true; }), "cleaning up after the run command needs"},
      {with([](ProgramSettings& s) {
         s.run = "setup.exe";
         s.cleanup = true;
       }),
       "cleaning up after the run command needs"},
      {with([](ProgramSettings& s) { s.run = "..\\evil.exe"; }), "inside the destination"},
      {with([](ProgramSettings& s) { s.run = "C:\\Windows\\notepad.exe"; }), "inside the destination"},
      {with([](ProgramSettings& s) { s.run = "   "; }), "inside the destination"},
      {with([](ProgramSettings& s) { s.run = "setup.exe\x01"; }), "run command holds a control"},
      {with([](ProgramSettings& s) { s.codePage = "65535"; }), ""},
      {with([](ProgramSettings& s) { s.codePage = "0"; }), "code page must be a number from 1 to 65535"},
      {with([](ProgramSettings& s) { s.codePage = "65536"; }), "code page must be a number from 1 to 65535"},
      {with([](ProgramSettings& s) { s.codePage = "8 66"; }), "code page must be a number from 1 to 65535"},
      {with([](ProgramSettings& s) { s.codePage = "cp866"; }), "code page must be a number from 1 to 65535"},
      {with([](ProgramSettings& s) { s.codePage = "99999999999"; }), "code page must be a number from 1 to 65535"},
  };
  expectVerdicts(cases);
}

TEST(ProgramSettings, ValuesPastTheirLengthAreRefusedByName) {
  auto with = [](std::string ProgramSettings::*field, std::string value) {
    ProgramSettings s;
    s.*field = std::move(value);
    return s;
  };
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  std::string smiles130, smiles131;
  for (int i = 0; i < 130; ++i) smiles130 += smile;
  smiles131 = smiles130 + smile;
  const std::string placeholder = "%TEMP%\\";  // counts 260 + 1
  const Case cases[] = {
      {with(&ProgramSettings::title, std::string(260, 't')), ""},
      {with(&ProgramSettings::title, std::string(261, 't')), "the title is too long: 261 characters, at most 260"},
      {with(&ProgramSettings::title, "\xC3\xA9" + std::string(259, 't')), ""},  // characters, not bytes
      {with(&ProgramSettings::title, smiles130), ""},
      {with(&ProgramSettings::title, smiles131), "the title is too long: 262 characters"},
      {with(&ProgramSettings::message, std::string(4096, 'm')), ""},
      {with(&ProgramSettings::message, std::string(4097, 'm')), "the message is too long: 4097 characters, at most 4096"},
      {with(&ProgramSettings::run, "s.exe " + std::string(32761, 'a')), ""},
      {with(&ProgramSettings::run, "s.exe " + std::string(120000, 'a')), "the run command is too long: 120006 characters"},
      {with(&ProgramSettings::dest, "C:\\" + std::string(32764, 'd')), ""},
      {with(&ProgramSettings::dest, "C:\\" + std::string(32765, 'd')), "the destination (its folders expanded) is too long"},
      {with(&ProgramSettings::dest, placeholder + std::string(32767 - 261, 'd')), ""},
      {with(&ProgramSettings::dest, placeholder + std::string(32767 - 260, 'd')),
       "the destination (its folders expanded) is too long: 32768 characters, at most 32767"},
      // 200 placeholders are short as written, and 52,000 characters once expanded.
      {with(&ProgramSettings::dest, [] {
         std::string d;
         for (int i = 0; i < 200; ++i) d += "%NAME%";
         return d;
       }()),
       "the destination (its folders expanded) is too long: 52000 characters"},
  };
  expectVerdicts(cases);
}

TEST(DestinationPlaceholders, ExpandedFromTheSystemsFolders) {
  settings::KnownFolders folders;
  folders.temp = "C:\\Users\\Ann\\AppData\\Local\\Temp\\";  // GetTempPath ends in a separator
  folders.desktop = "C:\\Users\\Ann\\Desktop";
  folders.documents = "D:\\Docs";
  folders.downloads = "C:\\Users\\Ann\\Downloads";
  folders.programDir = "E:\\media";
  folders.name = "setup 2";
  struct Case {
    const char* dest;
    bool expanded;
    const char* result;  // or the missing placeholder
  };
  const Case cases[] = {
      {"%TEMP%\\%NAME%", true, "C:\\Users\\Ann\\AppData\\Local\\Temp\\setup 2"},
      {"%TEMP%/x", true, "C:\\Users\\Ann\\AppData\\Local\\Temp/x"},
      {"%TEMP%", true, "C:\\Users\\Ann\\AppData\\Local\\Temp\\"},
      {"%DESKTOP%\\a\\%DOCUMENTS%", true, "C:\\Users\\Ann\\Desktop\\a\\D:\\Docs"},
      {"%DOWNLOADS%\\%NAME%-%NAME%", true, "C:\\Users\\Ann\\Downloads\\setup 2-setup 2"},
      {"%PROGRAMDIR%\\out", true, "E:\\media\\out"},
      {"C:\\fixed", true, "C:\\fixed"},
      {"", true, ""},
      // What names no placeholder stays as written, percent signs and all.
      {"%APPDATA%\\x", true, "%APPDATA%\\x"},
      {"%temp%", true, "%temp%"},
      {"100%\\%NAME%", true, "100%\\setup 2"},
      {"%%NAME%%", true, "%setup 2%"},
      {"%NAME", true, "%NAME"},
      {"%", true, "%"},
  };
  for (const Case& c : cases) {
    std::string out, missing;
    EXPECT_EQ(settings::ExpandDestination(c.dest, folders, out, missing), c.expanded) << c.dest;
    EXPECT_EQ(out, c.result) << c.dest;
    EXPECT_EQ(missing, "") << c.dest;
  }
  // A folder the system could not name is not replaced by nothing.
  folders.downloads.clear();
  std::string out, missing;
  EXPECT_FALSE(settings::ExpandDestination("%TEMP%\\%DOWNLOADS%\\x", folders, out, missing));
  EXPECT_EQ(missing, "%DOWNLOADS%");
}

TEST(RunCommand, TheProgramIsAlwaysInsideTheDestination) {
  struct Case {
    const char* run;
    bool accepted;
    const char* program;
    const char* arguments;
  };
  const Case cases[] = {
      {"setup.exe", true, "setup.exe", ""},
      {"setup.exe /S /D=x", true, "setup.exe", "/S /D=x"},
      {"  bin\\tool.exe\t -v ", true, "bin\\tool.exe", "-v "},
      {"\"my tools/run me.exe\" \"a b\" c", true, "my tools/run me.exe", "\"a b\" c"},
      {"\"quoted.exe\"", true, "quoted.exe", ""},
      {"\"quoted.exe\"-x", true, "quoted.exe", "-x"},
      {"./setup.exe", true, "./setup.exe", ""},
      // Outside the destination, or no program at all.
      {"", false, "", ""},
      {"\"\" x", false, "", "x"},
      {"..\\setup.exe", false, "..\\setup.exe", ""},
      {"bin\\..\\..\\setup.exe", false, "bin\\..\\..\\setup.exe", ""},
      {"bin..\\setup.exe", false, "bin..\\setup.exe", ""},  // Windows drops the dots: "bin.." is ".."
      {"\\Windows\\system32\\cmd.exe /c del", false, "\\Windows\\system32\\cmd.exe", "/c del"},
      {"/bin/sh -c x", false, "/bin/sh", "-c x"},
      {"C:\\Windows\\notepad.exe", false, "C:\\Windows\\notepad.exe", ""},
      {"C:setup.exe", false, "C:setup.exe", ""},
      {"\\\\server\\share\\x.exe", false, "\\\\server\\share\\x.exe", ""},
      {"\"C:\\Program Files\\x.exe\"", false, "C:\\Program Files\\x.exe", ""},
      {"setup.exe:stream", false, "setup.exe:stream", ""},
      {"\"unclosed.exe", false, "", ""},
      {"bin\\", false, "bin\\", ""},
      {"what?.exe", false, "what?.exe", ""},
  };
  for (const Case& c : cases) {
    std::string program = "unset", arguments = "unset";
    EXPECT_EQ(settings::SplitRunCommand(c.run, program, arguments), c.accepted) << c.run;
    if (c.accepted || *c.program != '\0') {
      EXPECT_EQ(program, c.program) << c.run;
      EXPECT_EQ(arguments, c.arguments) << c.run;
    }
  }
}

}  // namespace
