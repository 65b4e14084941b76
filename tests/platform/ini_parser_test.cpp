// The language file reader: one table of small files and the answers
// Windows gives for them, read both by our parser and by platform::IniFile.
// Natively IniFile is the same parser behind the file reading; in
// windows_tests.exe it is GetPrivateProfileStringA, so under wine the table
// holds our parser and the system's reader to the same answers.
//
// The answers were first taken from GetPrivateProfileStringA under wine 8
// with a buffer of 2048 bytes, as the engine calls it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/engine_services.h"
#include "platform/ini_parser.h"
#include "tests/support/files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// n letters "abc...zabc...", so that a cut shows where it fell.
std::string letters(std::size_t n) {
  std::string text(n, ' ');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

struct Read {
  std::string section;
  std::string key;
  std::string defaultValue;
  std::string expected;
};

struct IniCase {
  const char* what;
  bool exists;
  std::string bytes;
  std::vector<Read> reads;
};

const std::string frenchLine = "existe d\xE9j\xE0. Remplacer ?";

const std::vector<IniCase>& iniCases() {
  static const std::vector<IniCase> cases = {
      {"no file", false, "",
       {{"Caption", "Cap5", "Ask", "Ask"},
        {"Menu", "Exit", "", ""},
        // The default comes back exactly as given, spaces and quotation
        // marks included (the system's reader alone would drop them).
        {"Caption", "Cap5", "  Ask  ", "  Ask  "},
        {"Caption", "Cap5", "Ask\t", "Ask\t"},
        {"Caption", "Cap5", "\" Ask \"", "\" Ask \""},
        {"Caption", "Cap5", "File : ", "File : "},
        {"Caption", "Cap5", letters(3000), letters(3000)}}},
      {"empty file", true, "", {{"Caption", "Cap5", "Ask", "Ask"}}},
      {"partial file", true, "[Caption]\r\nCap5=Demander\r\n",
       {{"Caption", "Cap5", "Ask", "Demander"},
        {"Caption", "Cap4", "Replace", "Replace"},
        {"Menu", "Exit", "E&xit", "E&xit"}}},
      {"quoted values keep their spaces", true,
       "[Text]\n"
       "Double=\"  x  \"\n"
       "Single='  y  '\n"
       "Outside=  \"z\"  \t\n"
       "Empty=\"\"\n"
       "Blank='  '\n"
       "Inner=\"a\"b\"\n"
       "Nested=\"'a'\"\n",
       {{"Text", "Double", "-", "  x  "},
        {"Text", "Single", "-", "  y  "},
        {"Text", "Outside", "-", "z"},
        {"Text", "Empty", "-", ""},
        {"Text", "Blank", "-", "  "},
        {"Text", "Inner", "-", "a\"b"},
        {"Text", "Nested", "-", "'a'"}}},
      {"mismatched quotation marks stay", true,
       "[Text]\n"
       "DoubleSingle=\"x'\n"
       "SingleDouble='x\"\n"
       "OpenOnly=\"x\n"
       "CloseOnly=x'\n"
       "Lone=\"\n"
       "Spaced=\" x \" \"\n",
       {{"Text", "DoubleSingle", "-", "\"x'"},
        {"Text", "SingleDouble", "-", "'x\""},
        {"Text", "OpenOnly", "-", "\"x"},
        {"Text", "CloseOnly", "-", "x'"},
        {"Text", "Lone", "-", "\""},
        {"Text", "Spaced", "-", " x \" "}}},
      {"empty values are not missing", true, "[Menu]\nExit=\nHelp=   \t\nAbout\n",
       {{"Menu", "Exit", "E&xit", ""},
        {"Menu", "Help", "&Help", ""},
        // A line without '=' names the key but gives it no value.
        {"Menu", "About", "&About", "&About"}}},
      {"names match without regard to case", true, "[CaPtIoN]\nCAP5=v\n  cap 6\t=\tw\n",
       {{"caption", "cap5", "-", "v"},
        {"CAPTION", "Cap5", "-", "v"},
        {"  Caption\t", " cap5 ", "-", "v"},
        {"Caption", "Cap 6", "-", "w"},
        {"Caption", "Cap  6", "-", "-"},
        {"Caption", "Cap", "-", "-"}}},
      {"only ASCII letters fold", true, "[\xC9t\xE9]\nCl\xC9=v\n",
       {{"\xC9t\xE9", "Cl\xC9", "-", "v"},
        {"\xE9t\xE9", "Cl\xC9", "-", "-"},
        {"\xC9T\xE9", "cl\xC9", "-", "v"}}},
      {"the first '=' splits", true, "[A]\nk=a=b\nj = c = d \n==e\n",
       {{"A", "k", "-", "a=b"}, {"A", "j", "-", "c = d"}, {"A", "", "-", "=e"}}},
      {"line ends", true, "[A]\r\nk=1\r\nj=2\rm=3\nn=4\n\r\r\no=5",
       {{"A", "k", "-", "1"},
        {"A", "j", "-", "2"},
        {"A", "m", "-", "3"},
        {"A", "n", "-", "4"},
        {"A", "o", "-", "5"}}},
      {"long values are cut", true,
       "[A]\nLong=" + letters(3000) + "\nExact=" + letters(2047) + "\nQuoted=\"" + letters(3000) +
           "\"\nShort=\"" + letters(2046) + "\"\n",
       {{"A", "Long", "-", letters(2047)},
        {"A", "Exact", "-", letters(2047)},
        {"A", "Quoted", "-", letters(2047)},
        {"A", "Short", "-", letters(2046)}}},
      {"bytes are kept", true,
       "[Messages]\nExists=" + frenchLine + "\nHigh=\x80\x81\x8D\x8F\x90\x9D\x9F\xFF\n",
       {{"Messages", "Exists", "-", frenchLine},
        {"Messages", "High", "-", "\x80\x81\x8D\x8F\x90\x9D\x9F\xFF"}}},
      {"only spaces, tabs, vertical tabs and form feeds are trimmed", true,
       "\t[A]\t\n\v k \f=\t v w \v\f\nnbsp=\xA0v\xA0\ncontrol=\x01v\x1F\n",
       {{"A", "k", "-", "v w"},
        {"A", "nbsp", "-", "\xA0v\xA0"},
        {"A", "control", "-", "\x01v\x1F"}}},
      {"keys outside any section", true, "Cap5=outside\n[Caption]\nCap4=inside\n",
       {{"Caption", "Cap5", "-", "-"},
        {"Caption", "Cap4", "-", "inside"},
        // Windows files them under the empty section name.
        {"", "Cap5", "-", "outside"},
        {"", "Cap4", "-", "-"}}},
      {"an explicit empty section is hidden by the leading one", true, "[]\nk=v\n",
       {{"", "k", "-", "-"}}},
      {"comment lines give no value", true, "[A]\n;k=commented\n  ; j = commented\n#m=hash\nk=v\n",
       {{"A", "k", "-", "v"},
        {"A", "j", "-", "-"},
        // To Windows a comment is a key whose name starts with ';'.
        {"A", ";k", "-", "commented"},
        {"A", "#m", "-", "hash"}}},
      {"the first line of a key wins", true,
       "[A]\nk=1\nK=2\nempty=\nempty=2\nbare\nbare=2\n",
       {{"A", "k", "-", "1"}, {"A", "empty", "-", ""}, {"A", "bare", "-", "-"}}},
      {"only the first section of a name is read", true,
       "[A]\nx=1\n[B]\ny=2\n[a]\nx=3\nz=4\n[b]\n",
       {{"A", "x", "-", "1"}, {"A", "z", "-", "-"}, {"B", "y", "-", "2"}}},
      {"section lines", true,
       "[ Spaced ]\ns=1\n[Tail] junk\nt=2\n[In]ner]\ni=3\n[Open\no=4\nx[Late]\nl=5\n[K]=v\nk=6\n",
       {{"Spaced", "s", "-", "1"},
        {"Tail", "t", "-", "2"},
        {"In]ner", "i", "-", "3"},
        {"In]ner", "[Open", "-", "-"},
        {"In]ner", "o", "-", "4"},
        {"In]ner", "x[Late]", "-", "-"},
        {"In]ner", "l", "-", "5"},
        {"K", "k", "-", "6"}}},
      {"a NUL byte ends a name or a value", true, "[A\0B]\nk=a\0b\nj=x \0y\nm\0n=v\nq=\"a\0b\"\n"s,
       {{"A", "k", "-", "a"}, {"A", "j", "-", "x "}, {"A", "m", "-", "v"}, {"A", "q", "-", "\"a"}}},
      {"a UTF-8 byte order mark is skipped", true, "\xEF\xBB\xBF[Caption]\nCap5=Ask\n",
       {{"Caption", "Cap5", "-", "Ask"}}},
      {"a byte order mark elsewhere is text", true, "[A]\n\xEF\xBB\xBFk=v\n", {{"A", "k", "-", "-"}}},
      {"UTF-16 little-endian", true, "\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0v\0\r\0\n\0"s,
       {{"A", "k", "-", "v"}}},
      {"UTF-16 big-endian", true, "\xFE\xFF\0[\0A\0]\0\n\0k\0=\0v"s, {{"A", "k", "-", "v"}}},
      {"UTF-16 without a byte order mark is not read", true, "[\0A\0]\0\n\0k\0=\0v\0\n\0"s,
       {{"A", "k", "-", "-"}}},
  };
  return cases;
}

std::string escaped(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text.push_back(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", byte);
      text += code;
    }
  }
  return text.size() > 120 ? text.substr(0, 100) + "...(" + std::to_string(bytes.size()) + " bytes)"
                            : text;
}

class IniFiles : public testing::Test {
 protected:

  // Every file gets a name of its own: the Windows reader may cache a file
  // it has read.
  std::string place(const std::string& bytes) {
    const fs::path path = folder_ / ("case" + std::to_string(++files_) + ".lng");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out) << path;
    return path.string();
  }

  ziptest::ScratchFolder scratch_{"selvik-ini"};
  fs::path folder_ = scratch_.path();
  int files_ = 0;
};

TEST_F(IniFiles, ParserAndIniFileGiveWindowsAnswers) {
  for (const IniCase& c : iniCases()) {
    SCOPED_TRACE(c.what);
    const platform::IniValues parsed = c.exists ? platform::parseIni(c.bytes) : platform::IniValues();
    const std::string path =
        c.exists ? place(c.bytes) : (folder_ / ("missing" + std::to_string(++files_) + ".lng")).string();
    const platform::IniFile file(path);
    for (const Read& read : c.reads) {
      SCOPED_TRACE("[" + escaped(read.section) + "] " + escaped(read.key) + ", default " +
                   escaped(read.defaultValue));
      EXPECT_EQ(escaped(platform::readIniString(parsed, read.section, read.key, read.defaultValue)),
                escaped(read.expected))
          << "parser";
      // IniFile gives UTF-8, the programs' text: an ANSI file is converted,
      // and so are the names asked for in the ANSI code page here.
      const bool ansi = c.exists && platform::isAnsiIniFile(c.bytes);
      auto inUtf8 = [ansi](const std::string& text) { return ansi ? platform::ansiToUtf8(text) : text; };
      const std::string fromFile = file.readString(inUtf8(read.section), inUtf8(read.key), read.defaultValue);
      EXPECT_EQ(escaped(fromFile), escaped(read.expected == read.defaultValue ? read.expected : inUtf8(read.expected)))
          << "IniFile";
    }
  }
}

TEST_F(IniFiles, FolderInPlaceOfTheFileGivesDefaults) {
  fs::create_directories(folder_ / "selvik.lng");
  const platform::IniFile file((folder_ / "selvik.lng").string());
  EXPECT_EQ(file.readString("Caption", "Cap5", "Ask"), "Ask");
}

TEST_F(IniFiles, BackslashesSeparateFolders) {
  fs::create_directories(folder_ / "lang");
  std::ofstream(folder_ / "lang" / "selvik.lng", std::ios::binary) << "[Caption]\nCap5=Demander\n";
  const platform::IniFile file(folder_.string() + "\\lang\\selvik.lng");
  EXPECT_EQ(file.readString("Caption", "Cap5", "Ask"), "Demander");
}

#ifndef _WIN32
// Opening a FIFO for reading waits for a writer: the program would hang
// before showing its window.
TEST_F(IniFiles, FifoInPlaceOfTheFileGivesDefaultsWithoutWaiting) {
  const fs::path fifo = folder_ / "selvik.lng";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&fifo] {
    return platform::IniFile(fifo.string()).readString("Caption", "Cap5", "Ask");
  });
  if (reading.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
    // A writer lets the stuck open() return, so that the test can end.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
    ADD_FAILURE() << "reading the language file waited for a writer";
  }
  EXPECT_EQ(reading.get(), "Ask");
}

TEST_F(IniFiles, UnreadableFileGivesDefaults) {
  const std::string path = place("[Caption]\nCap5=Demander\n");
  fs::permissions(path, fs::perms::none);
  if (access(path.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that ignore permissions";
  EXPECT_EQ(platform::IniFile(path).readString("Caption", "Cap5", "Ask"), "Ask");
}
#endif

}  // namespace
