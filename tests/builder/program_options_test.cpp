// The options a sender gives the produced program, as the builder writes
// them: the program's resources after one conversion, and the refusals that
// come before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "builder/conversion.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

// An engine with what the real one holds around its icon: two icon groups,
// the first (the program's) over three images, the second over one, a
// version resource and a manifest.
std::vector<petest::Resource> engineResources() {
  return {{petest::number(3), petest::number(1), 1033, 0, std::string(40, '1')},
          {petest::number(3), petest::number(2), 1033, 0, std::string(41, '2')},
          {petest::number(3), petest::number(3), 1033, 0, std::string(42, '3')},
          {petest::number(3), petest::number(4), 1033, 0, std::string(43, '4')},
          {petest::number(14), petest::number(100), 1033, 0, std::string("\0\0\1\0\3\0", 6) +
               std::string("\x10\x10\0\0\1\0\x20\0\x28\0\0\0\1\0", 14) +
               std::string("\x20\x20\0\0\1\0\x20\0\x29\0\0\0\2\0", 14) +
               std::string("\x30\x30\0\0\1\0\x20\0\x2A\0\0\0\3\0", 14)},
          {petest::number(14), petest::number(101), 1033, 0, std::string("\0\0\1\0\1\0", 6) +
               std::string("\x10\x10\0\0\1\0\x20\0\x2B\0\0\0\4\0", 14)},
          {petest::number(16), petest::number(1), 1033, 0, std::string(92, 'v')},
          {petest::number(24), petest::number(1), 1033, 0, "<manifest/>"}};
}

class ProgramOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip = (folder / "backup.zip").string();
    exe = (folder / "backup.exe").string();
    ziptest::writeFile(zip, ziptest::ZipBuilder()
                                .add("setup/install.cmd", "echo installed")
                                .add("readme.txt", "read me")
                                .build()
                                .bytes);
    petest::Image image = petest::typicalImage(engineResources());
    image.checksum = 1;
    program = petest::build(image);
  }
  builder::EngineImage engine() const {
    return {reinterpret_cast<const unsigned char*>(program.data()), program.size()};
  }

  ziptest::ScratchFolder folder{"program-options-test"};
  std::string zip, exe, program;
};

TEST_F(ProgramOptionsTest, WithoutOptionsTheProgramIsTheBytesTheBuilderAlwaysWrote) {
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine()), "");
  const std::string made = ziptest::readFile(exe);
  // Recorded from the builder before it took any option.
  EXPECT_EQ(made.size(), 3584u);
  EXPECT_EQ(ziptest::crcOf(made), 1267554838u);
}

}  // namespace
