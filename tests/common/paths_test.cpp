#include "common/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using failure::Reason;
using paths::NameRules;

// The one rule that decides whether an entry name may become a file, under
// both systems' rules.
TEST(EntryNameProblem, OneRuleForEveryName) {
  struct Case {
    std::string name;
    Reason posix;
    Reason windows;
  };
  const std::string japanese255 = [] {
    std::string name;
    for (int i = 0; i < 255; ++i) name += "\xE6\x97\xA5";  // 日: 1 UTF-16 unit, 3 bytes
    return name;
  }();
  const std::string emoji128 = [] {
    std::string name;
    for (int i = 0; i < 128; ++i) name += "\xF0\x9F\x98\x80";  // 2 UTF-16 units each: 256
    return name;
  }();
  const Case cases[] = {
      {"normal/path.txt", Reason::none, Reason::none},
      {"", Reason::none, Reason::none},
      {"docs/", Reason::none, Reason::none},
      {"./a", Reason::none, Reason::none},
      {".", Reason::none, Reason::none},
      // Steps up, as Windows would take them (it drops trailing dots).
      {"..", Reason::parentStep, Reason::parentStep},
      {"../x", Reason::parentStep, Reason::parentStep},
      {"..\\x", Reason::parentStep, Reason::parentStep},
      {"a/..", Reason::parentStep, Reason::parentStep},
      {"a\\..", Reason::parentStep, Reason::parentStep},
      {"a/../b", Reason::parentStep, Reason::parentStep},
      {"a../b", Reason::parentStep, Reason::parentStep},
      {"a/.../b", Reason::parentStep, Reason::parentStep},
      {"a..\\b", Reason::parentStep, Reason::parentStep},
      {"a..b/c", Reason::none, Reason::none},
      {"..a/b", Reason::none, Reason::none},
      {"a/.b/c", Reason::none, Reason::none},
      // Outside the destination in other ways.
      {"/abs.txt", Reason::absoluteName, Reason::absoluteName},
      {"\\abs.txt", Reason::absoluteName, Reason::absoluteName},
      {"c:x.txt", Reason::driveOrColon, Reason::driveOrColon},
      {"a/b:stream", Reason::driveOrColon, Reason::driveOrColon},
      {std::string("a\0b", 3), Reason::zeroByteInName, Reason::zeroByteInName},
      // What only Windows refuses.
      {"what?.txt", Reason::none, Reason::forbiddenCharacter},
      {"a<b>.txt", Reason::none, Reason::forbiddenCharacter},
      {"dir|x/y", Reason::none, Reason::forbiddenCharacter},
      {"say \"hi\"", Reason::none, Reason::forbiddenCharacter},
      {"star*", Reason::none, Reason::forbiddenCharacter},
      {"tab\there", Reason::none, Reason::forbiddenCharacter},
      // Device names, which Windows opens as the device in any folder.
      {"CON", Reason::none, Reason::deviceName},
      {"con.txt", Reason::none, Reason::deviceName},
      {"dir/Nul.tar.gz", Reason::none, Reason::deviceName},
      {"aux .txt", Reason::none, Reason::deviceName},
      {"PRN/x", Reason::none, Reason::deviceName},
      {"CONIN$", Reason::none, Reason::deviceName},
      {"conout$.log", Reason::none, Reason::deviceName},
      {"COM1", Reason::none, Reason::deviceName},
      {"lpt9.dat", Reason::none, Reason::deviceName},
      {"COM\xC2\xB9", Reason::none, Reason::deviceName},
      {"lpt\xC2\xB3.txt", Reason::none, Reason::deviceName},
      {"COM0", Reason::none, Reason::none},
      {"COM10", Reason::none, Reason::none},
      {"LPT", Reason::none, Reason::none},
      {"CONSOLE", Reason::none, Reason::none},
      {"icon.txt", Reason::none, Reason::none},
      {"con_x.txt", Reason::none, Reason::none},
      {"x.con", Reason::none, Reason::none},
      // Trailing dots and spaces, which Windows strips into another name.
      {"x.", Reason::none, Reason::trailingDotOrSpace},
      {"x ", Reason::none, Reason::trailingDotOrSpace},
      {"x..", Reason::none, Reason::trailingDotOrSpace},
      {"sub3./f", Reason::none, Reason::trailingDotOrSpace},
      {"sub /f", Reason::none, Reason::trailingDotOrSpace},
      {"a/b..", Reason::none, Reason::trailingDotOrSpace},
      {" lead/x.txt", Reason::none, Reason::none},
      {"dir/./x.txt", Reason::none, Reason::none},
      // 255 characters is the longest name, counted as each system counts.
      {std::string(255, 'n'), Reason::none, Reason::none},
      {"dir/" + std::string(256, 'n'), Reason::nameTooLong, Reason::nameTooLong},
      {japanese255, Reason::nameTooLong, Reason::none},
      {japanese255 + "/x", Reason::nameTooLong, Reason::none},
      {emoji128, Reason::nameTooLong, Reason::nameTooLong},
      // A step up is said before anything else wrong with the name.
      {"a?/../b", Reason::parentStep, Reason::parentStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths::entryNameProblem(c.name, NameRules::posix), c.posix);
    EXPECT_EQ(paths::entryNameProblem(c.name, NameRules::windows), c.windows);
  }
}

TEST(Paths, SplitAtEitherSeparatorOrADrive) {
  struct Case {
    const char* path;
    const char* folder;
    const char* withExe;
  };
  const Case cases[] = {
      {"C:\\data\\backup.zip", "C:\\data\\", "C:\\data\\backup.exe"},
      {"C:\\data\\backup.tar.zip", "C:\\data\\", "C:\\data\\backup.tar.exe"},
      {"/home/u/dir.v2/archive", "/home/u/dir.v2/", "/home/u/dir.v2/archive.exe"},
      {"C:backup", "C:", "C:backup.exe"},
      {"plain", "", "plain.exe"},
      {"mixed/sep\\name.zip", "mixed/sep\\", "mixed/sep\\name.exe"},
      {"folder.d\\", "folder.d\\", "folder.d\\.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(paths::folderPart(c.path), c.folder);
    EXPECT_EQ(paths::fileNamePart(c.path), std::string(c.path).substr(std::string(c.folder).size()));
    EXPECT_EQ(paths::changeExtension(c.path, ".exe"), c.withExe);
  }
}

}  // namespace
