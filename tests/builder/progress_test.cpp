// A conversion's progress: what the conversion tells, and the line the
// console builder draws from it on a terminal (and only there).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "builder/conversion.h"
#include "builder/terminal_progress.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"
#include "tests/support/zip_builder.h"

namespace fs = std::filesystem;

namespace {

struct Report {
  std::uint64_t written, expected;
};

TEST(ConversionProgress, CountsTheBlocksOfTheZipUpToTheProgramsSizeAndIsForgottenAfterwards) {
  ziptest::ScratchFolder folder{"progress-test"};
  const std::string zip = (folder / "large.zip").string(), exe = (folder / "large.exe").string();
  // Stored, several copy blocks long.
  std::string data(3 * 1024 * 1024 + 12345, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  ziptest::writeFile(zip, ziptest::ZipBuilder().add("data.bin", data).build().bytes);
  petest::Image image = petest::typicalImage({});
  const std::string program = petest::build(image);
  const builder::EngineImage engine{reinterpret_cast<const unsigned char*>(program.data()), program.size()};

  std::vector<Report> reports;
  ASSERT_EQ(builder::ConvertZip(zip, exe, engine, builder::ProgramOptions(), nullptr,
                                [&](std::uint64_t written, std::uint64_t expected) {
                                  reports.push_back({written, expected});
                                }),
            "");
  const std::uint64_t size = fs::file_size(exe);
  ASSERT_GE(reports.size(), 4u);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].expected, program.size() + fs::file_size(zip)) << "report " << i;
    if (i > 0) {
      EXPECT_GE(reports[i].written, reports[i - 1].written) << "report " << i;
    }
  }
  EXPECT_LT(reports.front().written, size / 2);
  EXPECT_EQ(reports.back().written, size);

  // The next conversion on this thread, without an observer, tells no one.
  const std::size_t told = reports.size();
  ASSERT_EQ(builder::ConvertZip(zip, (folder / "again.exe").string(), engine), "");
  EXPECT_EQ(reports.size(), told);
}

// What a TerminalProgress wrote to its stream, driven by a clock the test
// sets.
class TerminalProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(stream, nullptr); }
  void TearDown() override { std::fclose(stream); }
  std::string written() {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char block[256];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, got);
    return text;
  }
  builder::TerminalProgress::Clock clock() {
    return [this] { return now; };
  }

  std::FILE* stream = std::tmpfile();
  double now = 100.0;
  static constexpr std::uint64_t megabytes = 1u << 20;
};

TEST_F(TerminalProgressTest, ALongConversionOnATerminalShowsOneLineRedrawnPerPercentThenErased) {
  {
    builder::TerminalProgress progress(stream, true, "morvane: writing big.exe", clock());
    progress.update(10 * megabytes, 1000 * megabytes);
    now = 100.9;
    progress.update(100 * megabytes, 1000 * megabytes);
    EXPECT_EQ(written(), "") << "shown before a second had passed";
    now = 101.0;
    progress.update(250 * megabytes, 1000 * megabytes);
    progress.update(250 * megabytes + 1, 1000 * megabytes);
    now = 102.5;
    progress.update(1000 * megabytes + 512, 1000 * megabytes);
    progress.finish();
    progress.finish();
  }
  EXPECT_EQ(written(),
            "\rmorvane: writing big.exe:  25% (250 of 1000 MB)\033[K"
            "\rmorvane: writing big.exe: 100% (1000 of 1000 MB)\033[K"
            "\r\033[K");
}

TEST_F(TerminalProgressTest, NothingIsWrittenOutsideATerminalOrForAShortConversion) {
  struct Case {
    const char* what;
    bool terminal;
    double lasted;
  } cases[] = {
      {"a pipe, a long conversion", false, 30.0},
      {"a terminal, a short conversion", true, 0.5},
  };
  for (const Case& each : cases) {
    {
      builder::TerminalProgress progress(stream, each.terminal, "morvane: writing x.exe", clock());
      for (int step = 0; step <= 10; ++step) {
        now += each.lasted / 10;
        progress.update(step * 100 * megabytes, 1000 * megabytes);
      }
    }  // destroyed without finish(): erases only what it drew
    EXPECT_EQ(written(), "") << each.what;
    now = 100.0;
  }
}

}  // namespace
