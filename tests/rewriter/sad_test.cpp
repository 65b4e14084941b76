// Locations of bytes, the reader's cache of open files and the writer's
// copies, padding and scratch buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rewriter/sad.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

class SadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = (folder / "input.bin").string();
    ziptest::writeFile(file, "0123456789abcdefghij");
  }

  ziptest::ScratchFolder folder{"sad-test"};
  std::string file;
};

TEST_F(SadTest, ArithmeticWrapsAndKeepsTheKindOfLocation) {
  const TSad start(file, 3);
  const TSad back = start - 10;  // "before" the file: only a final position is read
  EXPECT_EQ(back.Offset, 0xFFFFFFF9u);
  const TSad again = back + 10;
  EXPECT_EQ(again.Offset, 3u);
  EXPECT_EQ(again.Name, file);
  EXPECT_EQ(again.Data, nullptr);

  std::uint8_t block[8] = {};
  const TSad memory = TSad::Memory(block) + 5;
  EXPECT_EQ(memory.Data, block + 5);
  EXPECT_EQ((memory - 5).Data, block);
}

TEST_F(SadTest, RebaseMovesOnlyLocationsOfTheSameFileOrBlock) {
  std::uint8_t copy[32] = {};
  std::uint8_t other[4] = {};
  struct Case {
    const char* what;
    TSad location;
    TSad from;
    bool moves;
  } cases[] = {
      {"same file", TSad(file, 7), TSad(file, 0), true},
      {"name differing in case", TSad(file, 7), TSad(folder.path().string() + "/INPUT.bin", 0), false},
      {"memory location, file from", TSad::Memory(other) + 1, TSad(file, 0), false},
      {"file location, memory from", TSad(file, 7), TSad::Memory(other), false},
      {"same block", TSad::Memory(other) + 2, TSad::Memory(other), true},
  };
  for (Case& c : cases) {
    TSad location = c.location;
    location.Rebase(c.from, copy);
    EXPECT_EQ(location.Loaded, c.moves) << c.what;
    if (c.moves) {
      EXPECT_TRUE(location.Name.empty()) << c.what;
      EXPECT_EQ(location.Data, copy + location.Offset) << c.what;
    } else {
      EXPECT_EQ(location.Name, c.location.Name) << c.what;
      EXPECT_EQ(location.Data, c.location.Data) << c.what;
    }
  }
}

TEST_F(SadTest, ReaderOpensEachFileOnceAndReadsMemoryWithoutOpening) {
  TSadReader reader;
  char memory[] = "xyz";
  char out[4] = {};
  reader.Read(out, TSad::Memory(reinterpret_cast<std::uint8_t*>(memory)) + 1, 2);
  EXPECT_EQ(std::string(out, 2), "yz");
  EXPECT_EQ(reader.OpenFiles.Count(), 0u);
  reader.Read(out, TSad(file, 10), 3);
  EXPECT_EQ(std::string(out, 3), "abc");
  reader.Read(out, TSad(file, 2), 2);  // the same stream, seeked anew
  EXPECT_EQ(std::string(out, 2), "23");
  EXPECT_EQ(reader.OpenFiles.Count(), 1u);
}

TEST_F(SadTest, WriterCopiesPadsAndGrowsItsScratchByDoubling) {
  const std::string output = (folder / "out.bin").string();
  {
    TSadWriter writer(TSad(output, 1234));  // the offset plays no part: output starts at byte 0
    writer.Reserve(10);
    EXPECT_EQ(writer.ScratchSize, 20u);
    writer.Reserve(15);
    EXPECT_EQ(writer.ScratchSize, 20u);
    writer.Reserve(21);
    EXPECT_EQ(writer.ScratchSize, 42u);

    writer.Copy(TSad(file, 5), 0);  // opens the file, writes nothing
    EXPECT_EQ(writer.Total, 0u);
    EXPECT_EQ(writer.OpenFiles.Count(), 1u);
    writer.Copy(TSad(file, 0), 13);
    writer.Align(8);
    EXPECT_EQ(writer.Total, 16u);
    writer.Align(8);
    EXPECT_EQ(writer.Total, 16u);
    std::uint8_t tail[] = {'!', '?'};
    writer.Copy(TSad::Memory(tail), 2);
    writer.Finish();
  }
  EXPECT_EQ(ziptest::readFile(output), std::string("0123456789abc") + std::string(3, '\0') + "!?");
}

TEST_F(SadTest, WriterInMemoryAppliesPatchesWhereTheyFall) {
  std::uint8_t block[12] = {};
  TSadWriter writer(TSad::Memory(block));
  writer.AddPatch(6, 0x44332211);
  writer.Copy(TSad(file, 0), 8);   // the patch starts inside this run...
  writer.Copy(TSad(file, 8), 4);   // ...and ends inside this one
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 12), "012345\x11\x22\x33\x44" "ab");
  EXPECT_EQ(writer.Total, 12u);
}

// Long runs from a file go by another road than short ones (inside the
// system where it can, unless the output is summed); whichever it takes,
// the bytes land where the run starts, what follows is written after them,
// and a summed output's checksum counts them.
TEST_F(SadTest, LongRunsFromAFileArriveWholeWhereverTheyStart) {
  std::string big(3 * (1u << 20) + 11, '\0');
  std::uint32_t state = 12345;
  for (char& c : big) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string input = (folder / "big.bin").string();
  ziptest::writeFile(input, big);
  const std::uint32_t from = 5, size = static_cast<std::uint32_t>(big.size()) - 9;
  struct Case {
    const char* what;
    bool summed;
    std::string lead;  // written before the run: an odd length starts it on a word's high byte
    bool patched;      // a 4-byte patch in the middle of the run
  } cases[] = {
      {"plain, even start", false, "ab", false},
      {"plain, odd start", false, "abc", false},
      {"summed, odd start", true, "abc", false},
      {"patched", false, "ab", true},
  };
  for (const Case& c : cases) {
    const std::string output = (folder / "long.bin").string();
    std::string expected = c.lead + big.substr(from, size) + "END";
    const std::uint32_t patchAt = static_cast<std::uint32_t>(c.lead.size()) + (1u << 20) + 1;
    if (c.patched) expected.replace(patchAt, 4, "\x78\x56\x34\x12");
    std::uint32_t checksum = 0;
    {
      TSadWriter writer(TSad(output, 0));
      if (c.summed) writer.EnableChecksum();
      if (c.patched) writer.AddPatch(patchAt, 0x12345678);
      writer.Copy(TSad::Memory(reinterpret_cast<std::uint8_t*>(const_cast<char*>(c.lead.data()))),
                  static_cast<std::uint32_t>(c.lead.size()));
      writer.Copy(TSad(input, from), size);
      std::uint8_t end[] = {'E', 'N', 'D'};
      writer.Copy(TSad::Memory(end), 3);
      EXPECT_EQ(writer.Total, expected.size()) << c.what;
      checksum = writer.Checksum();
      writer.Finish();
    }
    EXPECT_TRUE(ziptest::readFile(output) == expected) << c.what;
    if (c.summed) {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < expected.size(); i += 2) {
        sum += static_cast<std::uint8_t>(expected[i]);
        if (i + 1 < expected.size()) sum += static_cast<std::uint64_t>(static_cast<std::uint8_t>(expected[i + 1])) << 8;
      }
      while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
      EXPECT_EQ(checksum, static_cast<std::uint32_t>(sum) + expected.size()) << c.what;
    }
  }
  // A run longer than what is left of its file is refused, however much of
  // it was copied before the end was met.
  EXPECT_EXIT(
      {
        TSadWriter writer(TSad((folder / "short.bin").string(), 0));
        writer.Copy(TSad(input, from), size + 100);
      },
      ::testing::ExitedWithCode(1), "Cannot read .* of .*big.bin: the file is shorter");
}

TEST_F(SadTest, ReadingPastTheEndOfAFileStopsWithAMessage) {
  EXPECT_EXIT(
      {
        TSadReader reader;
        char out[8];
        reader.Read(out, TSad(file, 18), 8);
      },
      ::testing::ExitedWithCode(1), "Cannot read 8 bytes at offset 18 of .*input.bin: the file is shorter");
  EXPECT_EXIT(
      {
        TSadReader reader;
        char out[8];
        reader.Read(out, TSad(file + ".missing", 0), 8);
      },
      ::testing::ExitedWithCode(1), "Cannot open .*input.bin.missing");
}

}  // namespace
