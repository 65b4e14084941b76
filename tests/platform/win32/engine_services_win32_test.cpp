// The engine's Windows services against the system: the program's own path,
// the temporary folder, the embedded archive, and our INI parser held to
// GetPrivateProfileStringA on files made up of the characters that matter
// to the format. The hand-written table of language files runs through both
// readers in ini_parser_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/engine_services.h"
#include "platform/folder_removal.h"
#include "platform/ini_parser.h"

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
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
  return text;
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path << ": error " << GetLastError();
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size()) << path;
}

// A fresh folder under the system's temporary folder, emptied and removed at
// the end (the tests here make only files in it).
// GetPrivateProfileStringA itself, with the caller's default kept exactly:
// a key is missing when two different defaults both come back, since no
// value can equal both.
std::string systemRead(const std::string& path, const char* section, const char* key,
                       const std::string& defaultValue) {
  char full[MAX_PATH];
  const DWORD fullLength = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  const std::string file = fullLength > 0 && fullLength < MAX_PATH ? std::string(full, fullLength) : path;
  char buffer[2048];
  const DWORD length = GetPrivateProfileStringA(section, key, "\x01a", buffer, sizeof buffer, file.c_str());
  const std::string first(buffer, length);
  if (first != "\x01a") return first;
  const DWORD again = GetPrivateProfileStringA(section, key, "\x01b", buffer, sizeof buffer, file.c_str());
  return std::string(buffer, again) == "\x01b" ? defaultValue : first;
}

class Win32EngineFolder : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    ASSERT_TRUE(length > 0 && length < sizeof temp);
    folder_ = std::string(temp) + "selvik-engine-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(GetTickCount());
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
  }

  void TearDown() override {
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA((folder_ + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") DeleteFileA((folder_ + "\\" + name).c_str());
      } while (FindNextFileA(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryA(folder_.c_str());
  }

  std::string folder_;
};

TEST(Win32EngineServices, ProgramPathNamesThisRunner) {
  const std::string path = platform::programPath();
  EXPECT_TRUE(endsWith(lowerCase(path), "\\windows_tests.exe")) << path;
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << "not a full path: " << path;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(Win32EngineServices, TemporaryFolderExistsAndEndsWithBackslash) {
  const std::string folder = platform::temporaryFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\') << folder;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << folder;
}

// GetTempPathA takes the folder from TMP without checking it, so its length
// is ours to choose. A folder too long for the 260-byte buffer must give
// nothing, never a cut path: Windows answers the size it would need, wine
// refuses any folder of 259 characters or more outright.
TEST(Win32EngineServices, TemporaryFolderTooLongForTheBufferGivesNothing) {
  // Put back even when a check stops the test: the later tests need a real
  // temporary folder.
  struct RestoreTmp {
    char saved[32768];
    DWORD length = GetEnvironmentVariableA("TMP", saved, sizeof saved);
    ~RestoreTmp() { SetEnvironmentVariableA("TMP", length > 0 && length < sizeof saved ? saved : nullptr); }
  } restore;
  struct Case {
    std::size_t length;  // with the trailing backslash
    bool fits;
  };
  for (const Case& c : {Case{MAX_PATH - 2, true}, Case{MAX_PATH + 1, false}, Case{400, false}}) {
    const std::string folder = "C:\\" + std::string(c.length - 4, 'a') + "\\";
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", folder.c_str()));
    EXPECT_EQ(platform::temporaryFolder(), c.fits ? folder : std::string()) << c.length << " characters";
  }
}

TEST(Win32EngineServices, TestRunnerCarriesNoEmbeddedArchive) {
  static const char sentinel = 0;
  const void* bytes = &sentinel;
  std::uint32_t size = 12345;
  EXPECT_EQ(platform::findEmbeddedArchive(bytes, size), platform::EmbeddedArchive::notIncluded);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(size, 0u);
}

// Without a folder GetPrivateProfileStringA would look in the Windows folder:
// IniFile must read the file of that name in the current folder, as the
// POSIX build does.
TEST_F(Win32EngineFolder, IniFileReadsARelativeNameInTheCurrentFolder) {
  writeWholeFile(folder_ + "\\selvik-relative.lng", "[Caption]\r\nCap5=Demander\r\n");
  char previous[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof previous, previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
  const platform::IniFile file("selvik-relative.lng");
  SetCurrentDirectoryA(previous);
  EXPECT_EQ(file.readString("Caption", "Cap5", "Ask"), "Demander");
}

// Files built at random from the pieces the format cares about, each read
// with a set of names by the system and by our parser. The seed is fixed so
// that a failure comes back on every run.
TEST_F(Win32EngineFolder, ParserAgreesWithGetPrivateProfileStringA) {
  const std::vector<std::string> asciiPieces = {
      "[",  "]",  "=",   " ",   "\t",  "\v",  "\f",  "\"",  "'",  ";",  "#",  "\r",
      "\n", "\n", "\r\n", std::string(1, '\0'), "A", "a", "B", "k", "K", "j", "v", "w",
      "[A]", "[a]", "[B]", "[]", "k=", "j=", "\x01"};
  // Upper-half bytes go through the ANSI code page on the system's side and
  // come back unchanged only in a code page that maps them all.
  std::vector<std::string> ansiPieces = asciiPieces;
  if (GetACP() == 1252) {
    for (const char* piece : {"\xA0", "\xE9", "\xC9", "\x81"}) ansiPieces.push_back(piece);
  }
  const char* const sections[] = {"A", "a", "B", "", " A", "b"};
  const char* const keys[] = {"k", "K", "j", "", "k ", "[", ";", "v", "=", "\"k\""};
  const char* const defaults[] = {"d", "  d  ", "\"d\"", "'d", "d\t", "", " 'd' "};

  std::mt19937 random(20240611);
  int failingFiles = 0;
  for (int n = 0; n < 300 && failingFiles < 10; ++n) {
    // A byte order mark makes the system read the file as UTF-8, where the
    // upper-half pieces would not be valid.
    const bool bom = random() % 8 == 0;
    const std::vector<std::string>& pieces = bom ? asciiPieces : ansiPieces;
    std::string bytes = bom ? "\xEF\xBB\xBF" : "";
    for (std::size_t count = random() % 41; count > 0; --count) bytes += pieces[random() % pieces.size()];

    const std::string path = folder_ + "\\random" + std::to_string(n) + ".ini";
    writeWholeFile(path, bytes);
    const platform::IniValues parsed = platform::parseIni(bytes);
    std::string differences;
    for (const char* section : sections) {
      for (const char* key : keys) {
        const char* defaultValue = defaults[random() % (sizeof defaults / sizeof defaults[0])];
        const std::string system = systemRead(path, section, key, defaultValue);
        const std::string ours = platform::readIniString(parsed, section, key, defaultValue);
        if (ours != system) {
          differences += "\n  [" + escaped(section) + "] " + escaped(key) + " default " +
                         escaped(defaultValue) + ": system \"" + escaped(system) + "\", parser \"" +
                         escaped(ours) + "\"";
        }
      }
    }
    if (!differences.empty()) {
      ++failingFiles;
      ADD_FAILURE() << "file \"" << escaped(bytes) << "\"" << differences;
    }
  }
}

}  // namespace

namespace {

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file another program holds open is tried a few times, then named as
// left; everything else in the folder goes.
TEST_F(Win32EngineFolder, RemovalLeavesAFileInUseAndDeletesTheRest) {
  const std::string run = folder_ + "\\run";
  ASSERT_TRUE(CreateDirectoryA(run.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((run + "\\sub").c_str(), nullptr));
  writeWholeFile(run + "\\held.txt", "held");
  writeWholeFile(run + "\\free.txt", "free");
  writeWholeFile(run + "\\sub\\deep.txt", "deep");
  const HANDLE held = CreateFileA((run + "\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string left;
  EXPECT_FALSE(platform::removeFolderTree(run, left));
  CloseHandle(held);
  EXPECT_EQ(lowerCase(left), lowerCase(run + "\\held.txt"));
  EXPECT_TRUE(fileExists(run + "\\held.txt"));
  EXPECT_FALSE(fileExists(run + "\\free.txt"));
  EXPECT_FALSE(fileExists(run + "\\sub"));
  // Free now: the rest goes too.
  EXPECT_TRUE(platform::removeFolderTree(run, left)) << left;
  EXPECT_FALSE(fileExists(run));
}

std::string systemProgram(const char* name) {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  return std::string(folder, length) + "\\" + name;
}

// Waiting for every process: the program (cmd) starts a second one and
// ends at once; the second writes its mark after a pause. Waited for as a
// job, the mark is there when startProgram returns, and the status is the
// first program's own.
TEST_F(Win32EngineFolder, WaitingForEveryProcessOutlastsAChildThatOutlivesTheProgram) {
  const std::string cmd = systemProgram("cmd.exe");
  const std::string mark = folder_ + "\\mark.txt";
  // Run in folder_, the second writes its mark there by a name without
  // blanks: no quotes within quotes for cmd to take apart.
  const std::string line = "\"" + cmd + "\" /c start \"\" /b cmd /c \"ping -n 3 127.0.0.1 >nul & echo done>mark.txt\" & exit 7";
  std::uint32_t status = 0;
  ASSERT_TRUE(platform::startProgram(cmd, line, folder_, platform::Wait::everyProcess, status));
  EXPECT_EQ(status, 7u);
  EXPECT_TRUE(fileExists(mark));
}

}  // namespace
