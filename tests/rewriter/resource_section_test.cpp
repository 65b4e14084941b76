// The resource section: identifiers, reading a directory tree into the
// list, the list operations, and the layout it is written back in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rewriter/resource_section.h"
#include "tests/support/pe_builder.h"

using petest::get16;
using petest::get32;

namespace {

constexpr std::uint32_t High = 0x80000000u;

TResourceid N(std::uint32_t n) { return TResourceid::Numeric(n); }
TResourceid S(const std::u16string& s) { return TResourceid::String(s); }

// A section over a copy of `bytes` in memory, at address `rva`.
struct MemorySection {
  std::string bytes;
  TResourceSection section;
  MemorySection(std::string content, std::uint32_t rva) : bytes(std::move(content)) {
    section.Source = TSad::Memory(reinterpret_cast<std::uint8_t*>(&bytes[0]));
    section.Size = static_cast<std::uint32_t>(bytes.size());
    section.VirtualAddress = rva;
    section.VirtualSize = section.Size;
    section.SizeOfRawData = section.Size;
  }
};

std::string packToMemory(TResourceSection& section) {
  const std::uint32_t size = section.PackedSize();
  std::string out(size, '\x55');
  TSadWriter writer(TSad::Memory(reinterpret_cast<std::uint8_t*>(&out[0])));
  section.Pack(writer);
  EXPECT_EQ(writer.Total, size);
  return out;
}

std::string bytesOf(const TResource& resource) {
  std::string out(resource.Size, '\0');
  TSadReader reader;
  reader.Read(&out[0], resource.Source, resource.Size);
  return out;
}

TEST(ResourceidTest, EqualityAndOrdering) {
  struct Case {
    TResourceid a, b;
    bool equal, less;
  } cases[] = {
      {N(5), N(5), true, false},
      {N(2), N(7), false, true},
      {N(7), N(2), false, false},
      {S(u"7"), N(7), false, true},  // strings before numbers, never equal
      {N(0), S(u""), false, false},
      {S(u""), N(0), false, true},
      {S(u"abc"), S(u"abc"), true, false},
      {S(u"abc"), S(u"ABC"), false, false},  // case-sensitive: 'a' > 'A'
      {S(u"ab"), S(u"abc"), false, true},     // a prefix comes first
      {S(u"\xE9"), S(u"z"), false, false},    // unsigned code units
      {TResourceid(), TResourceid(), true, true},
      {TResourceid(), N(0), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a < c.b, c.less);
  }
}

TEST(ResourceSectionTest, OneNumericResourceTakes96Bytes) {
  char data[] = "abcde";
  TResourceSection section;
  section.VirtualAddress = 0x5000;
  section.TimeDateStamp = 0x11223344;
  section.AddResource(N(10), N(1), N(0), 0, TSad::Memory(reinterpret_cast<std::uint8_t*>(data)), 5);
  const std::string out = packToMemory(section);
  ASSERT_EQ(out.size(), 96u);
  EXPECT_EQ(section.DirectoryAreaSize, 72u);
  EXPECT_EQ(section.StringAreaSize, 0u);
  EXPECT_EQ(section.DataEntryAreaSize, 16u);
  EXPECT_EQ(section.DataAreaSize, 8u);
  EXPECT_EQ(get32(out, 4), 0x11223344u);
  EXPECT_EQ(get16(out, 12), 0);
  EXPECT_EQ(get16(out, 14), 1);
  EXPECT_EQ(get32(out, 16), 10u);
  EXPECT_EQ(get32(out, 20), High | 24);
  EXPECT_EQ(get32(out, 24 + 16), 1u);
  EXPECT_EQ(get32(out, 24 + 20), High | 48);
  EXPECT_EQ(get32(out, 48 + 4), 0x11223344u);
  EXPECT_EQ(get32(out, 48 + 16), 0u);
  EXPECT_EQ(get32(out, 48 + 20), 72u);
  EXPECT_EQ(get32(out, 72), 0x5000u + 88);
  EXPECT_EQ(get32(out, 76), 5u);
  EXPECT_EQ(out.substr(88), std::string("abcde\0\0\0", 8));
}

TEST(ResourceSectionTest, StringTypeAndStringIdTake192Bytes) {
  char three[] = "xyz";
  char eight[] = "12345678";
  TResourceSection section;
  section.VirtualAddress = 0x9000;
  section.AddResource(N(3), S(u"Z"), N(1033), 1252, TSad::Memory(reinterpret_cast<std::uint8_t*>(eight)), 8);
  section.AddResource(S(u"AB"), N(1), N(0), 0, TSad::Memory(reinterpret_cast<std::uint8_t*>(three)), 3);
  const std::string out = packToMemory(section);
  ASSERT_EQ(out.size(), 192u);
  EXPECT_EQ(get16(out, 12), 1);  // one named, one numeric type
  EXPECT_EQ(get16(out, 14), 1);
  EXPECT_EQ(get32(out, 16), High | 128);
  EXPECT_EQ(get32(out, 20), High | 32);
  EXPECT_EQ(get32(out, 24), 3u);
  EXPECT_EQ(get32(out, 28), High | 80);
  EXPECT_EQ(get32(out, 32 + 20), High | 56);
  EXPECT_EQ(get32(out, 56 + 20), 144u);
  EXPECT_EQ(get16(out, 80 + 12), 1);
  EXPECT_EQ(get32(out, 80 + 16), High | 134);
  EXPECT_EQ(get32(out, 80 + 20), High | 104);
  EXPECT_EQ(get32(out, 104 + 16), 1033u);
  EXPECT_EQ(get32(out, 104 + 20), 160u);
  EXPECT_EQ(out.substr(128, 16), std::string("\2\0A\0B\0\1\0Z\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(get32(out, 144), 0x9000u + 176);
  EXPECT_EQ(get32(out, 148), 3u);
  EXPECT_EQ(get32(out, 160), 0x9000u + 184);
  EXPECT_EQ(get32(out, 168), 1252u);
  EXPECT_EQ(out.substr(176), std::string("xyz\0\0\0\0\0" "12345678", 16));
  EXPECT_EQ(section.DirectoryAreaSize + section.StringAreaSize, 144u);
}

TEST(ResourceSectionTest, NamedIdsComeFirstInCodeUnitOrderThenNumbersAscending) {
  char byte[] = "x";
  TResourceSection section;
  for (const TResourceid& id : {N(7), S(u"abd"), N(2), S(u"abc")}) {
    section.AddResource(N(10), id, N(0), 0, TSad::Memory(reinterpret_cast<std::uint8_t*>(byte)), 1);
  }
  const std::string out = packToMemory(section);
  const std::uint32_t ids = get32(out, 20) & ~High;
  EXPECT_EQ(get16(out, ids + 12), 2);
  EXPECT_EQ(get16(out, ids + 14), 2);
  auto stringAt = [&out](std::uint32_t name) {
    std::u16string text;
    for (std::uint32_t i = 0; i < get16(out, name & ~High); ++i) text += char16_t(get16(out, (name & ~High) + 2 + 2 * i));
    return text;
  };
  EXPECT_EQ(stringAt(get32(out, ids + 16)), u"abc");
  EXPECT_EQ(stringAt(get32(out, ids + 24)), u"abd");
  EXPECT_EQ(get32(out, ids + 32), 2u);
  EXPECT_EQ(get32(out, ids + 40), 7u);
  // Strings of three code units take 8 bytes each; data of 1 byte is padded
  // to 8, one after the other.
  EXPECT_EQ(section.StringAreaSize, 16u);
  EXPECT_EQ(section.DataAreaSize, 32u);
}

TEST(ResourceSectionTest, AnEmptyListGivesA16ByteSection) {
  TResourceSection section;
  const std::string out = packToMemory(section);
  EXPECT_EQ(out, std::string(16, '\0'));
}

std::vector<petest::Resource> engineLikeResources() {
  using petest::number;
  using petest::text;
  return {
      {number(16), number(1), 1033, 1252, "version"},
      {number(3), number(1), 0, 0, std::string(40, 'i')},
      {number(14), text(u"MAINICON"), 1033, 0, "group"},
      {number(10), text(u"Sfx"), 1036, 0, "engine bytes"},
      {number(10), number(7), 0, 0, "seven"},
      {number(1), number(2), 0, 0, "cursor"},
      {number(6), number(1), 1033, 0, std::string(16, 's')},
      {number(2), number(3), 0, 0, "bitmap!!"},
      {number(12), text(u"HAND"), 0, 0, "gc"},
      {text(u"TYPELIB"), number(1), 0, 0, "tlb"},
      {number(10), text(u"sfx"), 1036, 0, "lower case is another name"},
  };
}

TEST(ResourceSectionTest, ReadsInDirectoryOrderAndReadsBackWhatItWrites) {
  const auto resources = engineLikeResources();
  MemorySection input(petest::resourceSection(resources, 0x7000), 0x7000);
  input.section.Unpack();
  EXPECT_EQ(input.section.TimeDateStamp, 0x12345678u);
  // The writer groups by type in order of first appearance: that is the
  // order of the directory, which reading keeps.
  const std::vector<std::size_t> fileOrder = {0, 1, 2, 3, 4, 10, 5, 6, 7, 8, 9};
  ASSERT_EQ(input.section.Resources.size(), resources.size());
  for (std::size_t i = 0; i < fileOrder.size(); ++i) {
    const TResource& got = input.section.Resources[i];
    const petest::Resource& want = resources[fileOrder[i]];
    EXPECT_EQ(bytesOf(got), want.bytes) << i;
    EXPECT_EQ(got.Language, want.language) << i;
    EXPECT_EQ(got.CodePage, want.codePage) << i;
  }

  input.section.VirtualAddress = 0x20000;
  MemorySection output(packToMemory(input.section), 0x20000);
  output.section.Unpack();
  EXPECT_EQ(output.section.TimeDateStamp, 0x12345678u);
  ASSERT_EQ(output.section.Resources.size(), resources.size());
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const TResource& before = input.section.Resources[i];  // sorted by the packing
    const TResource& after = output.section.Resources[i];
    EXPECT_TRUE(before.Type == after.Type && before.Id == after.Id) << i;
    EXPECT_EQ(before.Language, after.Language) << i;
    EXPECT_EQ(before.CodePage, after.CodePage) << i;
    EXPECT_EQ(bytesOf(before), bytesOf(after)) << i;
    if (i > 0) {
      EXPECT_FALSE(after.Type < output.section.Resources[i - 1].Type) << i;
    }
  }
  // Named types first, then numbers; under RCDATA the two names (which
  // differ in case only) come before 7.
  EXPECT_TRUE(output.section.Resources[0].Type == S(u"TYPELIB"));
  std::vector<TResourceid> rcdata;
  for (const TResource& r : output.section.Resources)
    if (r.Type == N(10)) rcdata.push_back(r.Id);
  ASSERT_EQ(rcdata.size(), 3u);
  EXPECT_TRUE(rcdata[0] == S(u"Sfx") && rcdata[1] == S(u"sfx") && rcdata[2] == N(7));
}

TEST(ResourceSectionTest, AddingReplacesTheSameTypeIdAndLanguageOnly) {
  char old0[] = "old";
  char old1033[] = "other";
  char fresh[] = "new!";
  TResourceSection section;
  section.AddResource(N(10), N(1), N(0), 0, TSad::Memory(reinterpret_cast<std::uint8_t*>(old0)), 3);
  section.AddResource(N(10), N(1), N(1033), 0, TSad::Memory(reinterpret_cast<std::uint8_t*>(old1033)), 5);
  section.AddResource(N(10), S(u"1"), N(0), 0, TSad::Memory(reinterpret_cast<std::uint8_t*>(old0)), 3);
  section.AddResource(N(10), N(1), N(0), 0, TSad::Memory(reinterpret_cast<std::uint8_t*>(fresh)), 4);
  ASSERT_EQ(section.Resources.size(), 3u);
  EXPECT_EQ(section.Resources[0].Language, 1033);
  EXPECT_TRUE(section.Resources[1].Id == S(u"1"));
  EXPECT_EQ(bytesOf(section.Resources[2]), "new!");
  EXPECT_EQ(section.Resources[2].Language, 0);

  section.RemoveResources(TResourceid(), TResourceid(), N(1033));
  EXPECT_EQ(section.Resources.size(), 2u);
  section.RemoveResources(TResourceid(), TResourceid(), TResourceid());
  EXPECT_TRUE(section.Resources.empty());
}

// Damaged directories, each written over a good section.
TEST(ResourceSectionDeathTest, DamagedDirectoriesStopWithTheirMessage) {
  using petest::put32;
  const std::string good = petest::resourceSection({{petest::number(10), petest::text(u"ID"), 0, 0, "data"}}, 0x3000);
  // Layout of the test writer: root at 0 (one entry), id directory at 24,
  // language directory at 48, data entry at 72, the string at 88.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    const char* message;
  } cases[] = {
      {"item in the root", 20, 72, "Found a resource item in the type directory"},
      {"item in an id directory", 24 + 20, 72, "Found a resource item in the id directory"},
      {"string language", 48 + 16, High | 88, "language id is a string"},
      {"directory as language", 48 + 20, High | 24, "Found a resource directory instead of an item"},
      {"id directory outside", 20, High | 0x10000, "id directory at offset 0x10000 lies outside the section"},
      {"string outside", 24 + 16, High | 0x7FFF0000, "name string at offset 0x7FFF0000 lies outside"},
      {"data entry outside", 48 + 20, 0xFFFF, "data entry at offset 0xFFFF lies outside"},
      {"data outside", 72, 0x2000, "data of a resource .* lies outside the section"},
      {"size outside", 76, 0x10000, "data of a resource .* lies outside the section"},
      {"language beyond 16 bits", 48 + 16, 0x40000409, "language id 0x40000409 is out of range"},
      {"loop", 24 + 20, High | 0, "the language directory at offset 0x0 is reached twice"},
      {"huge count", 14, 0xFFFF, "type directory entries at offset 0x10 lies outside"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    if (c.at == 14) {
      petest::put16(bytes, c.at, c.value);
    } else {
      put32(bytes, c.at, c.value);
    }
    EXPECT_EXIT(
        {
          MemorySection input(bytes, 0x3000);
          input.section.Unpack();
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.what;
  }
}

TEST(ResourceSectionDeathTest, AResourceListedTwiceIsRefused) {
  // The same type twice in the root, each holding id 1 in language 1033.
  const std::string bytes = petest::resourceSection(
      {{petest::number(24), petest::number(1), 1033, 0, "a"}, {petest::number(3), petest::number(1), 1033, 0, "b"}},
      0x3000);
  std::string twice = bytes;
  petest::put32(twice, 16 + 8, 24);  // the second type entry names type 24 as well
  EXPECT_EXIT(
      {
        MemorySection input(twice, 0x3000);
        input.section.Unpack();
      },
      ::testing::ExitedWithCode(1), "a resource of language 1033 is listed twice under the same type and id");
  MemorySection good(bytes, 0x3000);
  good.section.Unpack();
  EXPECT_EQ(good.section.Resources.size(), 2u);
}

TEST(ResourceSectionDeathTest, ResourcesAndPureSectionsAreNeverParsedOrPacked) {
  char byte[] = "x";
  TResource resource(TSad::Memory(reinterpret_cast<std::uint8_t*>(byte)), 1);
  EXPECT_EXIT(resource.Unpack(), ::testing::ExitedWithCode(1), "Resource unpacking not yet implemented");
  EXPECT_EXIT(resource.PackedSize(), ::testing::ExitedWithCode(1), "Can't pack a resource");
  TPureSection pure;
  EXPECT_EXIT(pure.Unpack(), ::testing::ExitedWithCode(1), "Trying to unpack a pure section");
  EXPECT_EXIT(pure.PackedSize(), ::testing::ExitedWithCode(1), "Trying to pack a pure section");
  TResourceSection section;
  section.Directories.push_back({1, 0, 8});
  EXPECT_EXIT(section.PackedSize(), ::testing::ExitedWithCode(1),
              "unrecognised directory table pointing inside resource section");
}

}  // namespace
