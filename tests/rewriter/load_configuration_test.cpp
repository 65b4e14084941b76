// The post-link step that writes the Windows programs' load configuration
// over the slot the linker laid out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rewriter/load_configuration.h"
#include "tests/support/pe_builder.h"

using petest::get16;
using petest::get32;
using petest::put32;

namespace {

// Where the slot lies in .rdata: after other read-only data, on an 8-byte
// boundary, and followed by more.
constexpr std::uint32_t slotAt = 0x48;

// The slot as the program is linked with it: 72 bytes for PE32, 112 for
// PE32+.
std::string slotOf(std::uint32_t size) {
  if (size == 72) {
    const auto slot = load_configuration::reservedSlot<72>();
    return {slot.begin(), slot.end()};
  }
  const auto slot = load_configuration::reservedSlot<112>();
  return {slot.begin(), slot.end()};
}

// A program as the linker leaves it: code, a writable .data, .rdata holding
// the slot, the resources and the base relocations; the checksum set.
petest::Image linkedProgram(bool plus) {
  petest::Image image = petest::typicalImage({{petest::number(10), petest::number(1), 0, 0, "zip"}}, plus);
  std::string rdata(slotAt, 'r');
  rdata += slotOf(plus ? 112 : 72);
  rdata += std::string(0x40, 's');
  image.sections.insert(image.sections.begin() + 1, {".data", std::string(0x80, 'd'), 0, 0xC0000040});
  image.sections.insert(image.sections.begin() + 2, {".rdata", rdata, 0, 0x40000040});
  petest::plan(image);
  image.sections[3].data = petest::resourceSection({{petest::number(10), petest::number(1), 0, 0, "zip"}},
                                                   image.rva[3]);
  image.directories[2] = {image.rva[3], static_cast<std::uint32_t>(image.sections[3].data.size())};
  image.directories[5] = {image.rva[4], 12};
  image.checksum = 1;
  return image;
}

std::vector<std::uint8_t> bytesOf(const std::string& file) { return {file.begin(), file.end()}; }
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(LoadConfigurationTest, WrittenOverTheSlotWithDataDirectory10PointingAtIt) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    petest::Image image = linkedProgram(plus);
    const std::string before = petest::build(image);
    std::vector<std::uint8_t> bytes = bytesOf(before);
    std::string why;
    ASSERT_TRUE(load_configuration::AddLoadConfiguration(bytes, why)) << why;
    const std::string after = textOf(bytes);
    ASSERT_EQ(after.size(), before.size());

    // The documented layout (IMAGE_LOAD_CONFIG_DIRECTORY32 and 64): Size up
    // to SecurityCookie, DependentLoadFlags at 54 or 78 saying
    // LOAD_LIBRARY_SEARCH_SYSTEM32, every other field of the slot 0: no
    // security cookie, no SafeSEH table and count.
    const std::uint32_t structure = image.fileOffset[2] + slotAt;
    const std::uint32_t declared = plus ? 96 : 64, written = plus ? 112 : 72, flagsAt = plus ? 78 : 54;
    EXPECT_EQ(get32(after, structure), declared);
    EXPECT_EQ(get16(after, structure + flagsAt), 0x800u);
    for (std::uint32_t i = 4; i < written; ++i) {
      if (i != flagsAt && i != flagsAt + 1) {
        EXPECT_EQ(after[structure + i], '\0') << "byte " << i;
      }
    }
    EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 10)), image.rva[2] + slotAt);
    EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 10) + 4), declared);

    // Nothing else changes but the checksum, which is right again.
    const std::uint32_t checksumAt = petest::optionalHeaderAt(image) + 64;
    EXPECT_EQ(get32(after, checksumAt), petest::checksum(after, checksumAt));
    EXPECT_NE(get32(after, checksumAt), get32(before, checksumAt));
    for (std::size_t i = 0; i < after.size(); ++i) {
      const bool slot = i >= structure && i < structure + written;
      const bool directory = i >= petest::dataDirectoryAt(image, 10) && i < petest::dataDirectoryAt(image, 11);
      const bool checksum = i >= checksumAt && i < checksumAt + 4;
      if (!slot && !directory && !checksum) {
        ASSERT_EQ(after[i], before[i]) << "byte " << i;
      }
    }

    // Run again on its own output, the step changes nothing.
    std::vector<std::uint8_t> again = bytes;
    ASSERT_TRUE(load_configuration::AddLoadConfiguration(again, why)) << why;
    EXPECT_TRUE(again == bytes);
  }
}

TEST(LoadConfigurationTest, AChecksumOfZeroStaysZero) {
  petest::Image image = linkedProgram(false);
  image.checksum = 0;
  std::vector<std::uint8_t> bytes = bytesOf(petest::build(image));
  std::string why;
  ASSERT_TRUE(load_configuration::AddLoadConfiguration(bytes, why)) << why;
  EXPECT_EQ(get32(textOf(bytes), petest::optionalHeaderAt(image) + 64), 0u);
  EXPECT_EQ(get32(textOf(bytes), petest::dataDirectoryAt(image, 10) + 4), 64u);
}

// Each refusal says why and leaves the program as the linker wrote it.
TEST(LoadConfigurationTest, RefusalsSayWhyAndChangeNothing) {
  struct Case {
    const char* what;
    bool plus;
    std::function<void(petest::Image&)> change;                    // before building
    std::function<void(std::string&, const petest::Image&)> damage;  // after
    const char* reason;
  };
  auto none = [](petest::Image&) {};
  auto intact = [](std::string&, const petest::Image&) {};
  auto slotIn = [](std::uint32_t characteristics) {
    return [characteristics](petest::Image& i) { i.sections[2].characteristics = characteristics; };
  };
  auto rdata = [](const std::function<void(std::string&)>& edit) {
    return [edit](petest::Image& i) { edit(i.sections[2].data); };
  };
  const std::vector<Case> cases = {
      {"not a program", false, none, [](std::string& f, const petest::Image&) { f = "plain text, no MZ"; },
       "not a Windows program"},
      {"no PE signature", false, none, [](std::string& f, const petest::Image& i) { f[i.lfanew] = 'X'; },
       "not a Windows program"},
      {"headers cut short", false, none, [](std::string& f, const petest::Image& i) { f.resize(i.lfanew + 30); },
       "PE headers run past the end"},
      {"an unknown optional header", false, none,
       [](std::string& f, const petest::Image& i) { petest::put16(f, petest::optionalHeaderAt(i), 0x107); },
       "unsupported optional header magic 0x107"},
      {"ten data directories", false, [](petest::Image& i) { i.rvaCount = 10; }, intact,
       "no data directory entry for a load configuration"},
      {"a section table past the end", true, none,
       [](std::string& f, const petest::Image& i) { petest::put16(f, i.lfanew + 6, 0x3000); },
       "section table runs past the end"},
      {"no slot", false, rdata([](std::string& d) { d[slotAt] = 0; }), intact, "no place reserved"},
      {"two slots", true, rdata([](std::string& d) { d += std::string(8, 'p') + slotOf(112); }), intact,
       "2 places reserved"},
      {"the slot in writable data", false, slotIn(0xC0000040), intact, "no place reserved"},
      {"the slot in code", true, slotIn(0x60000020), intact, "no place reserved"},
      {"the slot in a discardable section", false, slotIn(0x42000040), intact, "no place reserved"},
      {"the slot in a section the loader does not read", true, slotIn(0x00000040), intact, "no place reserved"},
      {"a PE32 slot in a PE32+ program", true,
       rdata([](std::string& d) { d.replace(slotAt, 72, slotOf(72)); }), intact,
       "holds 72 bytes, where 112 are needed"},
      {"the slot cut short by the section's end in memory", false,
       [](petest::Image& i) { i.sections[2].virtualSize = slotAt + 40; }, intact,
       "holds 40 bytes, where 72 are needed"},
      {"the slot off its boundary", true,
       rdata([](std::string& d) { d.insert(slotAt, 4, 'a'); }), intact, "is not aligned on 8 bytes"},
      {"another load configuration", false, [](petest::Image& i) { i.directories[10] = {0x2010, 0x40}; }, intact,
       "already has a load configuration (data directory 10: address 0x2010, size 0x40)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    petest::Image image = linkedProgram(c.plus);
    c.change(image);
    std::string file = petest::build(image);
    c.damage(file, image);
    std::vector<std::uint8_t> bytes = bytesOf(file);
    std::string why;
    EXPECT_FALSE(load_configuration::AddLoadConfiguration(bytes, why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_TRUE(textOf(bytes) == file);
  }
}

}  // namespace
