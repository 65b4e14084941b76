// Deleting the folder a run extracted into: everything in it goes, read-only
// files too, and a link inside is deleted itself while what it leads to
// stays. Run natively (openat) and under wine64 (by handle).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/engine_services.h"
#include "platform/folder_removal.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using ziptest::readFile;
using ziptest::writeFile;

TEST(FolderRemoval, DeletesTheTreeAndNeverFollowsALinkOut) {
  const ziptest::ScratchFolder scratch("folder-removal");
  const fs::path run = scratch / "run", outside = scratch / "outside";
  fs::create_directories(run / "data" / "deep");
  fs::create_directories(outside);
  writeFile(outside / "keep.txt", "kept");
  writeFile(run / "setup.exe", "MZ");
  writeFile(run / "data" / "deep" / "a.txt", "a");
  writeFile(run / "data" / "locked.txt", "read-only");
  fs::permissions(run / "data" / "locked.txt", fs::perms::owner_write | fs::perms::group_write |
                  fs::perms::others_write, fs::perm_options::remove);
  fs::create_directories(run / "empty");
  // Links, where the system makes them (wine answers success and makes
  // nothing): to a folder and to a file outside.
  std::error_code error;
  fs::create_directory_symlink(outside, run / "to-outside", error);
  const bool links = !error && fs::is_symlink(run / "to-outside");
  if (links) fs::create_symlink(outside / "keep.txt", run / "data" / "to-file", error);

  std::string left = "stale";
  EXPECT_TRUE(platform::removeFolderTree(run.string(), left)) << left;
  EXPECT_EQ(left, "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
  EXPECT_EQ(readFile(outside / "keep.txt"), "kept");
  EXPECT_TRUE(fs::exists(outside));
  if (!links) GTEST_SKIP() << "no links made here: the tree alone was checked";
}

TEST(FolderRemoval, AFolderThatIsNotThereIsNamedAsLeft) {
  const ziptest::ScratchFolder scratch("folder-removal-missing");
  const std::string missing = (scratch / "missing").string();
  std::string left;
  EXPECT_FALSE(platform::removeFolderTree(missing, left));
  EXPECT_EQ(left, missing);
}

// Past the deepest level gone through, a folder that holds anything stays
// with all above it, and is named; one that holds nothing goes.
TEST(FolderRemoval, FoldersPastTheDeepestListedStayUnlessEmpty) {
  const ziptest::ScratchFolder scratch("folder-removal-deep");
  const fs::path run = scratch / "run";
  fs::path deepest = run;
  for (int level = 0; level < platform::deepestListed; ++level) deepest /= "d";
  fs::create_directories(deepest / "e");
  writeFile(run / "top.txt", "top");
  std::string left;
  EXPECT_FALSE(platform::removeFolderTree(run.string(), left));
  EXPECT_EQ(left, deepest.string());
  EXPECT_TRUE(fs::exists(deepest / "e"));
  EXPECT_FALSE(fs::exists(run / "top.txt"));

  fs::remove(deepest / "e");
  EXPECT_TRUE(platform::removeFolderTree(run.string(), left)) << left;
  EXPECT_FALSE(fs::exists(run));
}

// The folder given is itself a link: it is not gone through.
TEST(FolderRemoval, ALinkGivenAsTheFolderIsNotGoneThrough) {
  const ziptest::ScratchFolder scratch("folder-removal-link");
  fs::create_directories(scratch / "outside");
  writeFile(scratch / "outside" / "keep.txt", "kept");
  std::error_code error;
  fs::create_directory_symlink(scratch / "outside", scratch / "run", error);
  if (error || !fs::is_symlink(scratch / "run")) GTEST_SKIP() << "no links made here: " << error.message();
  std::string left;
  platform::removeFolderTree((scratch / "run").string(), left);
  EXPECT_EQ(readFile(scratch / "outside" / "keep.txt"), "kept");
}

}  // namespace
