// Whether a path names a folder, and whether two paths name one file: the
// builder's guard against writing its program over the zip it reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

TEST(FileIdentity, FoldersAndSameFiles) {
  const ziptest::ScratchFolder scratch("file-identity-test");
  const fs::path& folder = scratch.path();
  fs::create_directories(folder / "sub");
  ziptest::writeFile(folder / "a.zip", "a");
  ziptest::writeFile(folder / "b.zip", "a");  // same bytes, another file
  const std::string a = (folder / "a.zip").string();

  EXPECT_TRUE(platform::isFolder((folder / "sub").string()));
  EXPECT_FALSE(platform::isFolder(a));
  EXPECT_FALSE(platform::isFolder((folder / "missing").string()));

  EXPECT_TRUE(platform::sameFile(a, a));
  EXPECT_TRUE(platform::sameFile(a, (folder / "sub" / ".." / "a.zip").string()));
  EXPECT_FALSE(platform::sameFile(a, (folder / "b.zip").string()));
  EXPECT_FALSE(platform::sameFile(a, (folder / "missing.zip").string()));
  std::error_code error;
  fs::create_hard_link(a, folder / "link.zip", error);
  if (!error) {
    EXPECT_TRUE(platform::sameFile(a, (folder / "link.zip").string()));
  }
}
