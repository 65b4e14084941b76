// The conversion both builders run, where it fails after the engine has been
// written: nothing of it may be left, and a program already at the output
// path must stay as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "builder/conversion.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

class ConversionFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip = (folder / "backup.zip").string();
    exe = (folder / "backup.exe").string();
    ziptest::writeFile(zip, ziptest::ZipBuilder().add("a.txt", "a zip the engine can extract").build().bytes);
    ziptest::writeFile(exe, "the program made yesterday");
  }
  // Only the zip and the old program remain, unchanged.
  void expectNothingLeft() {
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(ziptest::readFile(exe), "the program made yesterday");
  }

  ziptest::ScratchFolder folder{"conversion-test"};
  std::string zip, exe;
};

TEST_F(ConversionFailureTest, AnEngineTheRewriterRefusesIsNamedAndLeavesNothing) {
  const std::string notAProgram = "MZ but nothing more";
  const builder::EngineImage engine{reinterpret_cast<const unsigned char*>(notAProgram.data()), notAProgram.size()};
  EXPECT_EXIT(builder::ConvertZip(zip, exe, engine), ::testing::ExitedWithCode(1),
              "^the engine program is not a Windows program: it is too short\n$");
  expectNothingLeft();
}

TEST_F(ConversionFailureTest, AnOutputThatCannotBeReplacedIsReportedAndLeavesNothing) {
  petest::Image image = petest::typicalImage({});
  const std::string program = petest::build(image);
  const builder::EngineImage engine{reinterpret_cast<const unsigned char*>(program.data()), program.size()};
  fs::remove(exe);
  fs::create_directories(fs::path(exe) / "a folder in the way");
  EXPECT_EXIT(builder::ConvertZip(zip, exe, engine), ::testing::ExitedWithCode(1), "Cannot replace .*backup.exe: ");
  EXPECT_TRUE(fs::is_directory(fs::path(exe) / "a folder in the way"));
  EXPECT_FALSE(fs::exists(exe + ".part"));
  EXPECT_FALSE(fs::exists(exe + ".exe.temp"));
}

TEST_F(ConversionFailureTest, AFolderNamedAsTheZipIsRefusedByName) {
  petest::Image image = petest::typicalImage({});
  const std::string program = petest::build(image);
  const builder::EngineImage engine{reinterpret_cast<const unsigned char*>(program.data()), program.size()};
  fs::create_directories(folder / "folder.zip");
  EXPECT_EQ(builder::ConvertZip((folder / "folder.zip").string(), exe, engine),
            (folder / "folder.zip").string() + " is a folder, not a zip file.");
  fs::remove(folder / "folder.zip");
  expectNothingLeft();
}

}  // namespace
