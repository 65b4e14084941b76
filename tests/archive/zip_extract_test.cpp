// unzipItem against a real folder: where files and folders land, what they
// hold, their times and attributes, and that a failure never leaves a
// half-written file or damages one already there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "platform/platform.h"
#include "platform/zone_identifier.h"
#include "tests/support/files.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

struct CloseHandle {
  void operator()(TZipArchive* handle) const { closeArchive(handle); }
};
using Handle = std::unique_ptr<TZipArchive, CloseHandle>;


// Each test runs in a fresh folder of its own, made current before the
// archive is opened, so that it is the handle's root folder.
class Extraction : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(root_);
  }

  void TearDown() override {
    fs::current_path(previous_);
  }

  TZipArchive* open(Zip zip) {
    zips_.push_back(std::make_unique<Zip>(std::move(zip)));
    ZipResult result = 0xDEAD;
    handles_.emplace_back(openArchive(zips_.back()->data(), zips_.back()->size(), result));
    EXPECT_EQ(result, resultOk);
    return handles_.back().get();
  }

  // Temporary files the extraction left behind in `folder`.
  static std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("~svk", 0) == 0) found.push_back(name);
    }
    return found;
  }

  fs::path previous_;
  ScratchFolder scratch_{"selvik"};
  fs::path root_ = scratch_.path();
  std::vector<std::unique_ptr<Zip>> zips_;
  std::vector<Handle> handles_;
};

std::string someText() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += "row " + std::to_string(i) + "\n";
  return s;
}

}  // namespace

TEST_F(Extraction, WritesEachEntryWhole) {
  const std::string text = someText();
  const std::string big = noise(70000, 3);
  TZipArchive* handle = open(ZipBuilder()
                                 .add("stored.txt", "stored bytes")
                                 .add("text.txt", text, 8)
                                 .add("big.bin", big, 8)
                                 .add("empty", "")
                                 .build());
  const char* const names[] = {"stored.txt", "text.txt", "big.bin", "empty"};
  for (std::int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(unzipItem(handle, i, names[i]), resultOk);
    EXPECT_TRUE(fs::is_regular_file(root_ / names[i]));
  }
  EXPECT_EQ(readFile(root_ / "stored.txt"), "stored bytes");
  EXPECT_TRUE(readFile(root_ / "text.txt") == text);
  EXPECT_TRUE(readFile(root_ / "big.bin") == big);
  EXPECT_EQ(fs::file_size(root_ / "empty"), 0u);
  EXPECT_TRUE(leftovers(root_).empty());
}

TEST_F(Extraction, CreatesTheMissingFoldersOfARelativeTarget) {
  TZipArchive* handle = open(ZipBuilder().add("f", "content").build());
  EXPECT_EQ(unzipItem(handle, 0, "a/b/c/file.txt"), resultOk);
  EXPECT_EQ(readFile(root_ / "a" / "b" / "c" / "file.txt"), "content");
  // A backslash separates folders as on Windows.
  EXPECT_EQ(unzipItem(handle, 0, "x\\y\\z.txt"), resultOk);
  EXPECT_EQ(readFile(root_ / "x" / "y" / "z.txt"), "content");
  EXPECT_TRUE(leftovers(root_ / "a" / "b" / "c").empty());
}

TEST_F(Extraction, RelativeTargetsCountFromTheFolderCurrentAtOpening) {
  TZipArchive* handle = open(ZipBuilder().add("f", "content").add(folderEntry("d/")).build());
  fs::create_directories(root_ / "elsewhere");
  fs::current_path(root_ / "elsewhere");

  EXPECT_EQ(unzipItem(handle, 0, "out/f.txt"), resultOk);
  EXPECT_EQ(unzipItem(handle, 1, "made/here/"), resultOk);
  EXPECT_EQ(readFile(root_ / "out" / "f.txt"), "content");
  EXPECT_TRUE(fs::is_directory(root_ / "made" / "here"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "out"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "made"));
}

TEST_F(Extraction, AbsoluteTargetsAreTakenAsTheyAre) {
  TZipArchive* handle = open(ZipBuilder().add("f", "content").build());
  const fs::path existing = root_ / "existing";
  fs::create_directories(existing);
  EXPECT_EQ(unzipItem(handle, 0, (existing / "f.txt").string().c_str()), resultOk);
  EXPECT_EQ(readFile(existing / "f.txt"), "content");

  // The caller creates absolute folders; the extraction does not.
  const fs::path missing = root_ / "missing" / "deeper";
  EXPECT_EQ(unzipItem(handle, 0, (missing / "f.txt").string().c_str()), resultCannotCreate);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(Extraction, FoldersOfTargetsWithAStepUpAreNotCreated) {
  TZipArchive* handle = open(ZipBuilder().add("f", "content").build());
  fs::create_directories(root_ / "inner");
  const std::string outside = "outside-" + root_.filename().string();
  const std::string target = "inner/../../" + outside + "/f.txt";
  EXPECT_EQ(unzipItem(handle, 0, target.c_str()), resultCannotCreate);
  EXPECT_FALSE(fs::exists(root_.parent_path() / outside));
  std::error_code ignored;
  fs::remove_all(root_.parent_path() / outside, ignored);  // in case it was made after all
}

TEST_F(Extraction, ReplacesAnExistingFileOnlyWhenTheEntryIsSound) {
  TZipArchive* handle = open(ZipBuilder().add("f", "new content", 8).build());
  writeFile(root_ / "target.txt", "old content that is longer than the new");
  EXPECT_EQ(unzipItem(handle, 0, "target.txt"), resultOk);
  EXPECT_EQ(readFile(root_ / "target.txt"), "new content");
  EXPECT_TRUE(leftovers(root_).empty());
}

// A damaged entry never reaches its target: whatever was there stays byte
// for byte, and the temporary file is gone.
TEST_F(Extraction, ADamagedEntryLeavesTheTargetAsItWas) {
  const std::string data = someText();
  const std::string deflated = deflateRaw(data);
  std::string flipped = data;
  flipped[100] ^= 0x01;

  struct Case {
    const char* what;
    Entry entry;
    ZipResult expected;
  };
  std::vector<Case> cases;
  Entry entry = fileEntry("e", data);
  entry.storedBytes = flipped;
  cases.push_back({"stored byte changed", entry, resultCorrupt});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = deflateRaw(flipped);
  cases.push_back({"deflated byte changed", entry, resultCorrupt});
  entry = fileEntry("e", data);
  entry.storedBytes = data.substr(0, 1000);
  cases.push_back({"stored data ends early", entry, resultCorrupt});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = deflateRaw(data.substr(0, 1000));
  cases.push_back({"deflate stream ends early", entry, resultCorrupt});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = std::string("\x07", 1) + deflated.substr(1);
  cases.push_back({"invalid deflate block", entry, resultWriteFailed});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = deflated.substr(0, deflated.size() / 2);
  cases.push_back({"deflated bytes cut", entry, resultWriteFailed});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZipArchive* handle = open(ZipBuilder().add(c.entry).build());
    const fs::path folder = root_ / "t";
    fs::create_directories(folder);
    writeFile(folder / "existing.txt", "keep me");

    EXPECT_EQ(unzipItem(handle, 0, "t/existing.txt"), c.expected);
    EXPECT_EQ(readFile(folder / "existing.txt"), "keep me");
    EXPECT_EQ(unzipItem(handle, 0, "t/fresh.txt"), c.expected);
    EXPECT_FALSE(fs::exists(folder / "fresh.txt"));
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    fs::remove_all(folder);
  }
}

TEST_F(Extraction, ATargetThatCannotBeReplacedStaysUnchanged) {
  TZipArchive* handle = open(ZipBuilder().add("f", "new").build());
  writeFile(root_ / "locked.txt", "read-only content");
  fs::permissions(root_ / "locked.txt",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directories(root_ / "folder.txt" / "inside");

  EXPECT_EQ(unzipItem(handle, 0, "locked.txt"), resultCannotCreate);
  EXPECT_EQ(readFile(root_ / "locked.txt"), "read-only content");
  EXPECT_FALSE(isWritable(root_ / "locked.txt"));

  EXPECT_EQ(unzipItem(handle, 0, "folder.txt"), resultCannotCreate);
  EXPECT_TRUE(fs::is_directory(root_ / "folder.txt" / "inside"));
  EXPECT_TRUE(leftovers(root_).empty());
}

// What the extraction commands ask for beyond unzipItem: a file already
// there kept (whatever its attributes), anything else in the way refused as
// unzipItem refuses it; the entry reached from another handle's place; the
// file left writable whatever the entry says.
TEST_F(Extraction, OptionsKeepExistingFilesReachThePlaceAndLeaveFilesWritable) {
  Entry readOnly = fileEntry("dir/ro.txt", "fresh");
  readOnly.externalAttributes = 0x01;
  const Zip zip = ZipBuilder().add("first.txt", "one").add(readOnly).build();
  TZipArchive* handle = open(zip);
  writeFile(root_ / "kept.txt", "old");
  writeFile(root_ / "kept-ro.txt", "old read-only");
  fs::permissions(root_ / "kept-ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::create_directories(root_ / "folder.txt");

  struct Case {
    const char* target;
    ZipResult result;
    bool kept;
    failure::Reason why;
    const char* content;  // afterwards, or null for a folder
  };
  const Case cases[] = {
      {"kept.txt", resultOk, true, failure::Reason::none, "old"},
      {"kept-ro.txt", resultOk, true, failure::Reason::none, "old read-only"},
      {"folder.txt", resultCannotCreate, false, failure::Reason::folderInTheWay, nullptr},
      {"new.txt", resultOk, false, failure::Reason::none, "fresh"},
  };
  TUnzipOptions options;
  options.keepExisting = true;
  options.normalAttributes = true;
  TZipItem item;
  ASSERT_EQ(getItem(handle, 1, item), resultOk);
  options.place = itemPlace(handle, 1);
  EXPECT_GE(options.place, 0);
  EXPECT_EQ(itemPlace(handle, 0), -1);
  // Another handle on the same block, its cursor on the first entry, goes
  // straight to the second.
  TZipArchive* other = open(zip);
  ASSERT_EQ(getItem(other, 0, item), resultOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    failure::Reason why = failure::Reason::none;
    bool kept = !c.kept;
    EXPECT_EQ(unzipItemWith(other, 1, c.target, options, &why, &kept), c.result);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(why, c.why);
    if (c.content != nullptr) {
      EXPECT_EQ(readFile(root_ / c.target), c.content);
    }
  }
  EXPECT_TRUE(fs::is_directory(root_ / "folder.txt"));
  EXPECT_TRUE(isWritable(root_ / "new.txt"));
  EXPECT_TRUE(leftovers(root_).empty());
}

// The classic limit of 260 characters no longer applies: longer paths are
// written whole; what no system can reach is refused, with its reason.
TEST_F(Extraction, LongPathsAreWrittenOrRefusedWithTheirReason) {
  TZipArchive* handle = open(ZipBuilder().add("f", "content").build());
  const std::string deep = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(100, 'c');
  failure::Reason why = failure::Reason::cannotCreate;
  EXPECT_EQ(unzipItem(handle, 0, deep.c_str(), &why), resultOk);
  EXPECT_EQ(why, failure::Reason::none);
  EXPECT_EQ(readFile(root_ / deep), "content");

  const std::string absolute = (root_ / deep).string() + "-again";
  EXPECT_EQ(unzipItem(handle, 0, absolute.c_str()), resultOk);
  EXPECT_EQ(readFile(absolute), "content");

  const std::string longName(300, 'i');
  EXPECT_EQ(unzipItem(handle, 0, longName.c_str(), &why), resultCannotCreate);
  EXPECT_EQ(why, failure::Reason::nameTooLong);

  std::string unreachable;
  while (unreachable.size() <= 33000) unreachable += std::string(250, 'p') + "/";
  unreachable += "x.txt";
  EXPECT_EQ(unzipItem(handle, 0, unreachable.c_str(), &why), resultCannotCreate);
  EXPECT_EQ(why, failure::Reason::pathTooLong);
  EXPECT_FALSE(fs::exists(root_ / std::string(250, 'p')));
  // The run-time's directory walk stops at 260 characters on Windows: the
  // platform layer, which reaches past them, clears the long tree.
  for (const std::string& file : {(root_ / deep).string(), absolute}) {
    EXPECT_TRUE(platform::setFileAttributes(file, 0));  // extracted read-only, as the entry says
    EXPECT_TRUE(platform::deleteFile(file));
  }
  const std::string middle = (root_ / std::string(200, 'a') / std::string(200, 'b')).string();
  EXPECT_TRUE(platform::removeFolder(middle));
  EXPECT_TRUE(platform::removeFolder((root_ / std::string(200, 'a')).string()));
  EXPECT_TRUE(leftovers(root_).empty());
}

TEST_F(Extraction, TheFileGetsTheEntryTimes) {
  constexpr std::int32_t w1 = 1000000000, a1 = 1000086400;
  constexpr std::int32_t w2 = 1300000000, a2 = 1400000000;
  Entry first = fileEntry("first", "1");
  first.localExtra = extendedTimestamp(3, {w1, a1});
  Entry second = fileEntry("second", "2", 8);
  second.localExtra = extendedTimestamp(3, {w2, a2});
  Entry dosOnly = fileEntry("dos", "3");  // 2021-06-15 13:45:30
  TZipArchive* handle = open(ZipBuilder().add(first).add(second).add(dosOnly).build());

  struct Case {
    const char* path;
    std::int64_t write, access;
  };
  const Case cases[] = {
      {"first.txt", w1, a1},
      {"second.txt", w2, a2},
      {"dos.txt", 1623764730, 1623764730},
  };
  for (std::int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].path);
    ASSERT_EQ(unzipItem(handle, i, cases[i].path), resultOk);
    struct stat status;
    ASSERT_EQ(stat((root_ / cases[i].path).string().c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::int64_t>(status.st_mtime), cases[i].write);
    EXPECT_EQ(static_cast<std::int64_t>(status.st_atime), cases[i].access);
  }
}

// Every file written carries the zone it is given, a replaced one too, and
// keeps the entry's times; a kept file, a folder, a failed entry get none.
// Windows keeps it as the stream FILE:Zone.Identifier (wine as a file of
// that name); POSIX records no zone, and nothing is written beside a file.
TEST_F(Extraction, EveryFileWrittenGetsTheZone) {
  const std::string zone = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.com/setup.exe\r\n";
  constexpr std::int32_t written = 1000000000;
  Entry timed = fileEntry("timed", "t");
  timed.localExtra = extendedTimestamp(1, {written});
  Entry damaged = fileEntry("bad", "bytes");
  damaged.storedBytes = "byteS";
  TZipArchive* handle =
      open(ZipBuilder().add("new.txt", "fresh").add(timed).add(folderEntry("sub/")).add(damaged).build());
  writeFile(root_ / "replaced.txt", "old");
  writeFile(root_ / "kept.txt", "old");
  TUnzipOptions options;
  options.normalAttributes = true;
  options.zone = &zone;
  ASSERT_EQ(unzipItemWith(handle, 0, "new.txt", options, nullptr, nullptr), resultOk);
  ASSERT_EQ(unzipItemWith(handle, 0, "replaced.txt", options, nullptr, nullptr), resultOk);
  ASSERT_EQ(unzipItemWith(handle, 1, "timed.txt", options, nullptr, nullptr), resultOk);
  ASSERT_EQ(unzipItemWith(handle, 2, "sub", options, nullptr, nullptr), resultOk);
  EXPECT_EQ(unzipItemWith(handle, 3, "bad.txt", options, nullptr, nullptr), resultCorrupt);
  TUnzipOptions keep = options;
  keep.keepExisting = true;
  ASSERT_EQ(unzipItemWith(handle, 0, "kept.txt", keep, nullptr, nullptr), resultOk);
  TUnzipOptions none = options;
  const std::string empty;
  none.zone = &empty;
  ASSERT_EQ(unzipItemWith(handle, 0, "plain.txt", none, nullptr, nullptr), resultOk);

  EXPECT_EQ(readFile(root_ / "replaced.txt"), "fresh");
  struct stat status;
  ASSERT_EQ(stat((root_ / "timed.txt").string().c_str(), &status), 0);
  EXPECT_EQ(static_cast<std::int64_t>(status.st_mtime), written);
  const std::string expected =
#ifdef _WIN32
      zone;
#else
      "";
#endif
  for (const char* name : {"new.txt", "replaced.txt", "timed.txt"}) {
    EXPECT_EQ(platform::readZoneIdentifier((root_ / name).string()), expected) << name;
  }
  for (const char* name : {"sub", "kept.txt", "plain.txt", "bad.txt"}) {
    EXPECT_EQ(platform::readZoneIdentifier((root_ / name).string()), "") << name;
  }
  // Nothing else is left in the folder: no stream under a temporary name,
  // none of a file that failed.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {"kept.txt", "new.txt", "plain.txt", "replaced.txt", "sub", "timed.txt"};
#ifdef _WIN32
  // Wine shows each stream as a file beside its own; Windows lists none.
  if (names.size() > want.size()) {
    for (const char* name : {"new.txt", "replaced.txt", "timed.txt"}) want.push_back(std::string(name) + ":Zone.Identifier");
    std::sort(want.begin(), want.end());
  }
#endif
  EXPECT_EQ(names, want);
}

// Read-only unless external attribute bit 27 is set: files from Unix
// archives come out read-only.
TEST_F(Extraction, TheFileGetsTheEntryAttributes) {
  Entry unixFile = fileEntry("unix", "u");
  Entry writable = fileEntry("writable", "w");
  writable.externalAttributes = 0x08000020;
  Entry dosReadOnly = fileEntry("dos", "d");
  dosReadOnly.externalAttributes = 0x08000001;
  TZipArchive* handle = open(ZipBuilder().add(unixFile).add(writable).add(dosReadOnly).build());

  ASSERT_EQ(unzipItem(handle, 0, "unix.txt"), resultOk);
  ASSERT_EQ(unzipItem(handle, 1, "writable.txt"), resultOk);
  ASSERT_EQ(unzipItem(handle, 2, "dos.txt"), resultOk);
  EXPECT_FALSE(isWritable(root_ / "unix.txt"));
  EXPECT_TRUE(isWritable(root_ / "writable.txt"));
  EXPECT_FALSE(isWritable(root_ / "dos.txt"));
  // A read-only file is not replaced by the next extraction.
  EXPECT_EQ(unzipItem(handle, 1, "unix.txt"), resultCannotCreate);
  EXPECT_EQ(readFile(root_ / "unix.txt"), "u");
}

#ifndef _WIN32
// A backslash separates folders in every path this layer is given, so a
// current folder whose name holds one cannot be the root: relative targets
// are refused rather than written to the folder the backslash would name.
TEST_F(Extraction, ARootFolderABackslashWouldMisnameTakesNoRelativeTarget) {
  const fs::path odd = root_ / "a\\b";
  fs::create_directories(odd);
  fs::current_path(odd);
  TZipArchive* handle = open(ZipBuilder().add("f", "content").add(folderEntry("d/")).build());
  EXPECT_EQ(unzipItem(handle, 0, "f.txt"), resultCannotCreate);
  EXPECT_EQ(unzipItem(handle, 0, "sub/f.txt"), resultCannotCreate);
  EXPECT_EQ(unzipItem(handle, 1, "made/"), resultCannotCreate);
  EXPECT_TRUE(fs::is_empty(odd));
  EXPECT_FALSE(fs::exists(root_ / "a"));
  EXPECT_EQ(unzipItem(handle, 0, (root_ / "absolute.txt").string().c_str()), resultOk);
  EXPECT_EQ(readFile(root_ / "absolute.txt"), "content");
}
#endif

// --- Folder entries --------------------------------------------------------

TEST_F(Extraction, AFolderEntryIsCreatedAtThePathGiven) {
  TZipArchive* handle = open(ZipBuilder().add(folderEntry("docs/img/")).build());
  EXPECT_EQ(unzipItem(handle, 0, "out/docs/img/"), resultOk);
  EXPECT_TRUE(fs::is_directory(root_ / "out" / "docs" / "img"));
  EXPECT_FALSE(fs::exists(root_ / "docs"));

  EXPECT_EQ(unzipItem(handle, 0, "other\\place"), resultOk);
  EXPECT_TRUE(fs::is_directory(root_ / "other" / "place"));
  // Already there: still a success.
  EXPECT_EQ(unzipItem(handle, 0, "other/place/"), resultOk);
  // The root folder itself.
  EXPECT_EQ(unzipItem(handle, 0, ""), resultOk);
}

TEST_F(Extraction, AFolderEntryAtAnAbsolutePathMustFindItThere) {
  TZipArchive* handle = open(ZipBuilder().add(folderEntry("docs/")).build());
  fs::create_directories(root_ / "present");
  EXPECT_EQ(unzipItem(handle, 0, (root_ / "present").string().c_str()), resultOk);
  EXPECT_EQ(unzipItem(handle, 0, (root_ / "absent").string().c_str()), resultCannotCreate);
  EXPECT_FALSE(fs::exists(root_ / "absent"));

  writeFile(root_ / "a-file", "x");
  EXPECT_EQ(unzipItem(handle, 0, "a-file"), resultCannotCreate);
  EXPECT_EQ(readFile(root_ / "a-file"), "x");
}

TEST_F(Extraction, AFolderEntryWithAnUnsafeNameIsRefused) {
  const char* const names[] = {
      "/etc/evil/", "\\evil\\", "C:/evil/", "c:evil/", "a/../../evil/", "..\\evil\\", "../", "..",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TZipArchive* handle = open(ZipBuilder().add(folderEntry(name)).build());
    TZipItem item;
    ASSERT_EQ(getItem(handle, 0, item), resultOk);
    ASSERT_TRUE(item.attributes & 0x10);
    EXPECT_EQ(unzipItem(handle, 0, "safe/target/"), resultCannotCreate);
    EXPECT_FALSE(fs::exists(root_ / "safe"));
  }
}

TEST_F(Extraction, TheBlockIsNeverWritten) {
  Zip zip = ZipBuilder().add("f", someText(), 8).add(folderEntry("d/")).build();
  const std::string before = zip.bytes;
  ZipResult result;
  Handle handle(openArchive(zip.data(), zip.size(), result));
  ASSERT_TRUE(handle);
  EXPECT_EQ(unzipItem(handle.get(), 0, "f.txt"), resultOk);
  EXPECT_EQ(unzipItem(handle.get(), 1, "d"), resultOk);
  EXPECT_EQ(testItem(handle.get(), 0), resultOk);
  handle.reset();
  EXPECT_TRUE(zip.bytes == before);
}
