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

// A payload the x86 engine may not start with is warned of, naming the x64
// engine; nothing is said of the x64 engine's, nor of what is not an
// engine the warning can read.
TEST(PayloadWarning, OnlyAnX86EngineAboveTheSafeSizeIsWarnedOf) {
  petest::Image x86 = petest::typicalImage({});
  petest::Image x64 = petest::typicalImage({}, true);
  const std::string pe32 = petest::build(x86), pe32Plus = petest::build(x64);
  const std::string notAProgram = "MZ" + std::string(200, '\xff');
  struct Case {
    const char* what;
    const std::string& engine;
    std::uint64_t length;
    bool warned;
  } cases[] = {
      {"x86 at the safe size", pe32, builder::SafeX86Payload, false},
      {"x86 above it", pe32, builder::SafeX86Payload + 1, true},
      {"x86 at 1.9 GB", pe32, 1900ull << 20, true},
      {"x64 at 1.9 GB", pe32Plus, 1900ull << 20, false},
      {"a header offset past the end", notAProgram, 1900ull << 20, false},
  };
  for (const Case& c : cases) {
    const builder::EngineImage engine{reinterpret_cast<const unsigned char*>(c.engine.data()), c.engine.size()};
    const std::string warning = builder::PayloadWarning("big.zip", engine, c.length);
    EXPECT_EQ(!warning.empty(), c.warned) << c.what;
    if (c.warned) {
      EXPECT_NE(warning.find("big.zip: at " + std::to_string(c.length >> 20) + " MB"), std::string::npos) << warning;
      EXPECT_NE(warning.find("--engine x64"), std::string::npos) << warning;
    }
  }
}

}  // namespace
