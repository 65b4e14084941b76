// The Windows file operations of the platform layer, each test in a fresh
// folder of its own under the system's temporary folder. The checks read the
// results back through the Windows API itself, not through our layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/mapped_file.h"
#include "platform/platform.h"

namespace {

using platform::FileTime;
using platform::PathKind;

// Wine exports this from its ntdll; Windows has no such function.
bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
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

// The file's bytes, or "<unreadable>" when it cannot be opened.
std::string readWholeFile(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

DWORD attributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

// Empties and removes a folder; read-only entries must lose that bit first or
// Windows refuses to delete them.
void removeTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      const std::string path = folder + "\\" + name;
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(path);
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

class Win32Files : public testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    ASSERT_TRUE(length > 0 && length < sizeof temp);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
      char name[64];
      std::snprintf(name, sizeof name, "selvik-w32-%lu-%u-%lu", GetCurrentProcessId(), counter++,
                    GetTickCount());
      const std::string candidate = std::string(temp) + name;
      if (CreateDirectoryA(candidate.c_str(), nullptr)) folder_ = candidate;
    }
    ASSERT_FALSE(folder_.empty()) << "no temporary folder under " << temp;
  }

  void TearDown() override {
    if (folder_.empty()) return;
    removeTree(folder_);
    EXPECT_EQ(attributesOf(folder_), INVALID_FILE_ATTRIBUTES) << folder_ << " was left behind";
  }

  // A path inside the test's folder.
  std::string at(const std::string& name) const { return folder_ + "\\" + name; }
  // The folder as createUnique wants it: ending in a separator.
  std::string folderWithSeparator() const { return folder_ + "\\"; }

  std::vector<std::string> fileNames() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    const HANDLE search = FindFirstFileA(at("*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::string name = entry.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
  }

  std::string folder_;
};

// --- OutputFile ------------------------------------------------------------

TEST_F(Win32Files, CreateUniqueMakesDistinctNewFilesInTheFolder) {
  platform::OutputFile first;
  platform::OutputFile second;
  ASSERT_TRUE(first.createUnique(folderWithSeparator()));
  ASSERT_TRUE(second.createUnique(folderWithSeparator()));
  EXPECT_NE(first.path(), second.path());
  for (const platform::OutputFile* file : {&first, &second}) {
    EXPECT_EQ(file->path().rfind(folderWithSeparator(), 0), 0u) << file->path();
    EXPECT_TRUE(file->isOpen());
    EXPECT_TRUE(file->isDiskFile());
    EXPECT_EQ(platform::pathKind(file->path()), PathKind::file);
  }
  EXPECT_EQ(fileNames().size(), 2u);

  // Opened for writing only and shared with no one: nobody reads a file
  // while it is being written.
  const HANDLE reader = CreateFileA(first.path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// The names createUnique makes: "~svk", six letters a to p holding a
// counter's low 24 bits four at a time (the highest first), ".tmp".
std::string uniqueName(unsigned value) {
  std::string name = "~svk";
  for (int shift = 20; shift >= 0; shift -= 4) name += static_cast<char>('a' + ((value >> shift) & 15));
  return name + ".tmp";
}

bool uniqueValue(const std::string& name, unsigned& value) {
  if (name.size() != 14 || name.compare(0, 4, "~svk") != 0 || name.compare(10, 4, ".tmp") != 0) return false;
  value = 0;
  for (std::size_t i = 4; i < 10; ++i) {
    if (name[i] < 'a' || name[i] > 'p') return false;
    value = value << 4 | static_cast<unsigned>(name[i] - 'a');
  }
  return true;
}

TEST_F(Win32Files, CreateUniqueLeavesExistingFilesAlone) {
  // Files named like the ones createUnique makes, whose bytes must survive.
  // Its names follow a counter: after each file it made, the names next in
  // line are taken before it asks again, so that it meets them as long as
  // its seed (the tick count) has not moved on in between.
  const std::string keep = "existing file";
  std::set<std::string> existing;
  bool metAnExistingName = false;
  for (int round = 0; round < 50 && !metAnExistingName; ++round) {
    platform::OutputFile made;
    ASSERT_TRUE(made.createUnique(folderWithSeparator()));
    const std::string name = made.path().substr(folderWithSeparator().size());
    unsigned value = 0;
    ASSERT_TRUE(uniqueValue(name, value)) << name;
    for (unsigned next = value + 1; next <= value + 3; ++next) {
      const std::string taken = uniqueName(next);
      const HANDLE file = CreateFileA(at(taken).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      DWORD written = 0;
      WriteFile(file, keep.data(), static_cast<DWORD>(keep.size()), &written, nullptr);
      CloseHandle(file);
      existing.insert(taken);
    }
    platform::OutputFile after;
    ASSERT_TRUE(after.createUnique(folderWithSeparator()));
    const std::string afterName = after.path().substr(folderWithSeparator().size());
    EXPECT_EQ(existing.count(afterName), 0u) << "reused " << afterName;
    metAnExistingName = afterName == uniqueName(value + 4);
  }
  for (const std::string& name : existing) EXPECT_EQ(readWholeFile(at(name)), keep) << name;
  EXPECT_TRUE(metAnExistingName) << "the tick count moved between every pair of calls, so no "
                                    "call met a taken name";
}

TEST_F(Win32Files, CreateUniqueFailsInAMissingFolder) {
  platform::OutputFile file;
  EXPECT_FALSE(file.createUnique(at("missing") + "\\"));
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(attributesOf(at("missing")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Files, OutputFileWritesBytesAndSetsTheThreeTimes) {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 256));
  // 2001-02-03 04:05:06.7, 2010-06-30 12:00:00.0000001 and 1999-12-31
  // 23:59:59.9999999: distinct, and with digits down to the 100 ns unit.
  const FileTime creation = 126257115067000000ull;
  const FileTime access = 129222144000000001ull;
  const FileTime write = 125911583999999999ull;

  platform::OutputFile file;
  ASSERT_TRUE(file.createUnique(folderWithSeparator()));
  const std::string path = file.path();
  ASSERT_TRUE(file.write(bytes.data(), 3));
  ASSERT_TRUE(file.write(bytes.data() + 3, bytes.size() - 3));
  ASSERT_TRUE(file.write(bytes.data(), 0));
  ASSERT_TRUE(file.setTimes(creation, access, write));
  ASSERT_TRUE(file.close());
  EXPECT_FALSE(file.isOpen());
  EXPECT_TRUE(file.close()) << "closing twice";

  // Times first: reading the bytes would set a new access time.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  FILETIME readCreation, readAccess, readWrite;
  const BOOL got = GetFileTime(handle, &readCreation, &readAccess, &readWrite);
  CloseHandle(handle);
  ASSERT_TRUE(got);
  const auto value = [](const FILETIME& time) {
    return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  EXPECT_EQ(value(readAccess), access);
  EXPECT_EQ(value(readWrite), write);
  EXPECT_EQ(readWholeFile(path), bytes);
  if (runningUnderWine() && value(readCreation) != creation) {
    // Linux keeps a file's birth time but offers no call to change it, so
    // wine cannot store a creation time; Windows does. Reported as skipped,
    // never as passed: the creation time is not checked here.
    GTEST_SKIP() << "wine kept no creation time: asked " << creation << ", got " << value(readCreation);
  }
  EXPECT_EQ(value(readCreation), creation);
}

// --- replaceFile, setFileAttributes, deleteFile ----------------------------

TEST_F(Win32Files, ReplaceFilePutsTheNewFileInTheOldOnesPlace) {
  writeWholeFile(at("new.tmp"), "new bytes");
  writeWholeFile(at("target.txt"), "old bytes, longer than the new ones");
  ASSERT_TRUE(platform::replaceFile(at("new.tmp"), at("target.txt")));
  EXPECT_EQ(readWholeFile(at("target.txt")), "new bytes");
  EXPECT_EQ(platform::pathKind(at("new.tmp")), PathKind::missing);

  // Also when nothing is there yet.
  writeWholeFile(at("second.tmp"), "second");
  ASSERT_TRUE(platform::replaceFile(at("second.tmp"), at("fresh.txt")));
  EXPECT_EQ(readWholeFile(at("fresh.txt")), "second");
  EXPECT_EQ(platform::pathKind(at("second.tmp")), PathKind::missing);
}

TEST_F(Win32Files, ReplaceFileRefusesAReadOnlyTarget) {
  writeWholeFile(at("new.tmp"), "new bytes");
  writeWholeFile(at("target.txt"), "protected");
  ASSERT_TRUE(platform::setFileAttributes(at("target.txt"), platform::attributeReadOnly));

  const bool replaced = platform::replaceFile(at("new.tmp"), at("target.txt"));
  const DWORD error = GetLastError();
  if (replaced && runningUnderWine()) {
    // Wine 8 renames over a read-only file as POSIX rename does; Windows
    // refuses. Whole either way: the new file took the place of the old.
    // The refusal itself is not checked here, so the test says skipped.
    EXPECT_EQ(readWholeFile(at("target.txt")), "new bytes");
    EXPECT_EQ(platform::pathKind(at("new.tmp")), PathKind::missing);
    GTEST_SKIP() << "wine replaced a read-only file: the refusal is checked on Windows only";
  }
  EXPECT_FALSE(replaced);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(readWholeFile(at("target.txt")), "protected");
  EXPECT_EQ(readWholeFile(at("new.tmp")), "new bytes");

  ASSERT_TRUE(platform::setFileAttributes(at("target.txt"), platform::attributeNormal));
  EXPECT_TRUE(platform::replaceFile(at("new.tmp"), at("target.txt")));
  EXPECT_EQ(readWholeFile(at("target.txt")), "new bytes");
}

TEST_F(Win32Files, DeleteFileRefusesAReadOnlyFile) {
  writeWholeFile(at("locked.txt"), "protected");
  ASSERT_TRUE(platform::setFileAttributes(at("locked.txt"), platform::attributeReadOnly));
  EXPECT_FALSE(platform::deleteFile(at("locked.txt")));
  EXPECT_EQ(readWholeFile(at("locked.txt")), "protected");

  ASSERT_TRUE(platform::setFileAttributes(at("locked.txt"), platform::attributeNormal));
  EXPECT_TRUE(platform::deleteFile(at("locked.txt")));
  EXPECT_EQ(platform::pathKind(at("locked.txt")), PathKind::missing);
  EXPECT_FALSE(platform::deleteFile(at("locked.txt")));
}

TEST_F(Win32Files, SetFileAttributesStoresTheBitsWindowsKeeps) {
  struct Row {
    std::uint32_t given;
    DWORD kept;  // of read-only, hidden and system
  };
  const Row rows[] = {
      {0x81, FILE_ATTRIBUTE_READONLY},  // NORMAL beside other bits is dropped
      {0x03, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
      {0x22, FILE_ATTRIBUTE_HIDDEN},
      {0x80, 0},
      {0x00, 0},
      {0x10, 0},  // the folder bit has no meaning for a file
      {0x11, FILE_ATTRIBUTE_READONLY},
      {0x07, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
  };
  const DWORD watched = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  writeWholeFile(at("file.txt"), "x");
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << row.given);
    ASSERT_TRUE(platform::setFileAttributes(at("file.txt"), row.given));
    const DWORD attributes = attributesOf(at("file.txt"));
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & watched, row.kept);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  }
  EXPECT_FALSE(platform::setFileAttributes(at("missing.txt"), platform::attributeReadOnly));
  EXPECT_EQ(platform::pathKind(at("missing.txt")), PathKind::missing);
}

// --- pathKind, createFolder, currentFolder --------------------------------

TEST_F(Win32Files, PathKindTellsMissingFileReadOnlyFileAndFolder) {
  writeWholeFile(at("file.txt"), "x");
  writeWholeFile(at("locked.txt"), "x");
  ASSERT_TRUE(SetFileAttributesA(at("locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryA(at("sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(at("locked sub").c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesA(at("locked sub").c_str(), FILE_ATTRIBUTE_READONLY));

  struct Row {
    std::string path;
    PathKind kind;
  };
  const Row rows[] = {
      {at("missing.txt"), PathKind::missing},
      {at("missing\\file.txt"), PathKind::missing},
      {at("file.txt"), PathKind::file},
      {folder_ + "/file.txt", PathKind::file},
      {at("locked.txt"), PathKind::readOnlyFile},
      {at("sub"), PathKind::folder},
      {at("sub") + "\\", PathKind::folder},
      {at("locked sub"), PathKind::folder},
      {folder_, PathKind::folder},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(platform::pathKind(row.path), row.kind) << row.path;
  }
}

TEST_F(Win32Files, CreateFolderNeedsItsParentAndNoNameClash) {
  EXPECT_TRUE(platform::createFolder(at("made")));
  EXPECT_EQ(platform::pathKind(at("made")), PathKind::folder);
  EXPECT_FALSE(platform::createFolder(at("made")));
  EXPECT_FALSE(platform::createFolder(at("absent\\child")));
  EXPECT_EQ(platform::pathKind(at("absent")), PathKind::missing);
  writeWholeFile(at("file"), "x");
  EXPECT_FALSE(platform::createFolder(at("file")));
  EXPECT_EQ(readWholeFile(at("file")), "x");
}

TEST_F(Win32Files, CurrentFolderFollowsTheProcess) {
  char before[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, before), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(folder_.c_str()));
  const std::string current = platform::currentFolder();
  SetCurrentDirectoryA(before);
  // GetTempPathA may give a short (8.3) or a long form; compare the long.
  char expected[MAX_PATH];
  char got[MAX_PATH];
  ASSERT_GT(GetLongPathNameA(folder_.c_str(), expected, MAX_PATH), 0u);
  ASSERT_GT(GetLongPathNameA(current.c_str(), got, MAX_PATH), 0u) << current;
  EXPECT_STRCASEEQ(got, expected);
  EXPECT_NE(current.back(), '\\');
}

// --- MappedFile ------------------------------------------------------------

TEST_F(Win32Files, MappedFileShowsTheFilesBytes) {
  std::string bytes;
  for (int i = 0; i < 3 * 65536 + 5; ++i) bytes.push_back(static_cast<char>((i * 31) ^ (i >> 9)));
  writeWholeFile(at("archive.zip"), bytes);
  platform::MappedFile mapped;
  ASSERT_TRUE(mapped.open(at("archive.zip")));
  ASSERT_EQ(mapped.size(), bytes.size());
  ASSERT_NE(mapped.data(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()), bytes);

  // Others may still read the file while it is mapped.
  EXPECT_EQ(readWholeFile(at("archive.zip")), bytes);

  // Opening another file lets go of the first.
  writeWholeFile(at("small"), "PK");
  ASSERT_TRUE(mapped.open(at("small")));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()), "PK");
  EXPECT_TRUE(DeleteFileA(at("archive.zip").c_str())) << "still mapped: error " << GetLastError();
}

TEST_F(Win32Files, MappedFileOfAnEmptyFileHasNoBytes) {
  writeWholeFile(at("empty"), "");
  platform::MappedFile mapped;
  ASSERT_TRUE(mapped.open(at("empty")));
  EXPECT_EQ(mapped.size(), 0u);
}

TEST_F(Win32Files, MappedFileRefusesWhatItCannotMap) {
  writeWholeFile(at("present"), "bytes");
  platform::MappedFile mapped;
  ASSERT_TRUE(mapped.open(at("present")));
  // A failed open leaves nothing mapped, not the previous file.
  for (const std::string& path : {at("missing.zip"), at("missing\\a.zip"), folder_, std::string()}) {
    EXPECT_FALSE(mapped.open(path)) << path;
    EXPECT_EQ(mapped.data(), nullptr);
    EXPECT_EQ(mapped.size(), 0u);
  }
  // A file being written, shared with no one, cannot be read.
  platform::OutputFile writing;
  ASSERT_TRUE(writing.createUnique(folderWithSeparator()));
  ASSERT_TRUE(writing.write("abc", 3));
  EXPECT_FALSE(mapped.open(writing.path()));
}

}  // namespace
