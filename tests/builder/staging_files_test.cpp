// The two files a conversion works in beside its output (OUT.part, the
// engine written out, and OUT.exe.temp, the program being made) are created
// by the conversion itself: whatever stands at their names, a link planted
// there or a stale file of a crashed run, is never written through.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "builder/conversion.h"
#include "common/paths.h"
#include "extractor/pe_resource.h"
#include "rewriter/insert_file_resource.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

class StagingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip = (folder / "backup.zip").string();
    exe = (folder / "backup.exe").string();
    zipBytes = ziptest::ZipBuilder().add("a.txt", "a zip the engine can extract").build().bytes;
    image = petest::typicalImage({});
    program = petest::build(image);
  }

  std::string convert() {
    const builder::EngineImage engine{reinterpret_cast<const unsigned char*>(program.data()), program.size()};
    return builder::ConvertZip(zip, exe, engine);
  }

  ziptest::ScratchFolder folder{"staging-files-test"};
  std::string zip, exe, zipBytes, program;
  petest::Image image;
};

TEST_F(StagingFilesTest, WhatStandsAtAStagingNameIsNeverWrittenThrough) {
  const std::string victimText = "a file someone else cares about";
  struct Case {
    const char* what;
    // Puts something at `at`; false when this system cannot make it.
    std::function<bool(const fs::path& at, const fs::path& victim)> place;
    const char* refusal;  // empty: converted
  };
  auto link = [](const fs::path& at, const fs::path& target) {
    std::error_code error;
    fs::create_symlink(target, at, error);
    return !error;
  };
  const std::vector<Case> cases = {
      {"a link to another file", link, ""},
      {"a link to nothing", [&](const fs::path& at, const fs::path& victim) { return link(at, victim.string() + ".not-there"); },
       ""},
      {"a link to a folder",
       [](const fs::path& at, const fs::path& victim) {
         std::error_code error;
         fs::create_directory_symlink(victim.parent_path() / "victim folder", at, error);
         return !error;
       },
       ""},
      {"a hard link to another file",
       [](const fs::path& at, const fs::path& victim) {
         std::error_code error;
         fs::create_hard_link(victim, at, error);
         return !error;
       },
       ""},
      {"a stale file of a crashed run",
       [](const fs::path& at, const fs::path&) {
         ziptest::writeFile(at, "half an engine");
         return true;
       },
       ""},
      {"a folder",
       [](const fs::path& at, const fs::path&) {
         fs::create_directories(at / "kept");
         return true;
       },
       "Cannot create .*backup.exe.\\w+: a folder is in the way"},
  };
  const std::vector<std::string> stagingNames = {exe + ".part", paths::changeExtension(exe, ".exe.temp")};
  for (const std::string& staging : stagingNames) {
    for (const Case& c : cases) {
      const std::string label = std::string(c.what) + " at " + fs::path(staging).filename().string();
      ziptest::removeTree(folder.path());
      fs::create_directories(folder.path());
      ziptest::writeFile(zip, zipBytes);
      ziptest::writeFile(exe, "the program made yesterday");
      const fs::path victim = folder / "victim.txt";
      ziptest::writeFile(victim, victimText);
      fs::create_directories(folder / "victim folder");
      ziptest::writeFile(folder / "victim folder" / "inside.txt", victimText);
      if (!c.place(staging, victim)) {
        std::printf("%s: this system cannot make it here; not checked\n", label.c_str());
        continue;
      }
      if (*c.refusal != '\0') {
        // As the console reports a conversion that is refused.
        EXPECT_EXIT(
            {
              const std::string failure = convert();
              std::fprintf(stderr, "%s\n", failure.c_str());
              std::exit(failure.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(1), c.refusal)
            << label;
        EXPECT_EQ(ziptest::readFile(exe), "the program made yesterday") << label;
        EXPECT_TRUE(fs::is_directory(fs::path(staging) / "kept")) << label;
        for (const std::string& other : stagingNames) {
          if (other != staging) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(other))) << label << ": " << other;
          }
        }
      } else {
        ASSERT_EQ(convert(), "") << label;
        const std::string produced = ziptest::readFile(exe);
        const std::uint8_t* bytes = nullptr;
        std::uint32_t length = 0;
        ASSERT_TRUE(findRcdata1(reinterpret_cast<const std::uint8_t*>(produced.data()),
                                static_cast<std::uint32_t>(produced.size()), bytes, length))
            << label;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), zipBytes) << label;
        for (const std::string& name : stagingNames) {
          EXPECT_FALSE(fs::exists(fs::symlink_status(name))) << label << ": " << name << " left";
        }
        EXPECT_FALSE(fs::exists(victim.string() + ".not-there")) << label;
      }
      EXPECT_EQ(ziptest::readFile(victim), victimText) << label;
      EXPECT_EQ(ziptest::readFile(folder / "victim folder" / "inside.txt"), victimText) << label;
      std::size_t entries = 0;
      for (const auto& entry : fs::directory_iterator(folder / "victim folder")) {
        (void)entry;
        ++entries;
      }
      EXPECT_EQ(entries, 1u) << label;
    }
  }
}

}  // namespace
