// The version resource written from the sender's strings. pefile reads what
// it makes in tests/e2e; here: the fixed versions, the keys and the limits.
#include <gtest/gtest.h>

#include <string>

#include "rewriter/version_resource.h"
#include "tests/support/pe_builder.h"

namespace {

TEST(VersionResourceTest, DottedNumbersGiveTheFixedVersion) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t high, low;
  } cases[] = {{"1.2.3.4", true, 0x00010002, 0x00030004}, {"7", true, 0x00070000, 0},
               {"2.5", true, 0x00020005, 0},              {"65535.0.1", true, 0xFFFF0000, 0x00010000},
               {"65536", false, 0, 0},                    {"1.2.3.4.5", false, 0, 0},
               {"1..2", false, 0, 0},                     {"1.2.", false, 0, 0},
               {"", false, 0, 0},                         {"1.2 beta", false, 0, 0},
               {"v1.2", false, 0, 0}};
  for (const Case& c : cases) {
    std::uint32_t high = 99, low = 99;
    EXPECT_EQ(ParseDottedVersion(c.text, high, low), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(high, c.high) << c.text;
      EXPECT_EQ(low, c.low) << c.text;
    }
  }
}

TEST(VersionResourceTest, KeysAreTheKnownOnesInAnyCase) {
  EXPECT_EQ(CanonicalVersionKey("companyname"), "CompanyName");
  EXPECT_EQ(CanonicalVersionKey("OriginalFilename"), "OriginalFilename");
  EXPECT_EQ(CanonicalVersionKey("Company"), "");
  EXPECT_EQ(CanonicalVersionKey("PrivateBuild"), "");
  std::string bytes = "unchanged";
  EXPECT_EQ(BuildVersionResource({{"Company", "x"}}, bytes), "unknown version key 'Company'");
  EXPECT_EQ(BuildVersionResource({{"Comments", "\xC3\x28"}}, bytes), "the value of Comments is not UTF-8 text");
  EXPECT_EQ(BuildVersionResource({{"Comments", std::string(40000, 'c')}}, bytes),
            "the value of Comments is too long for a version resource");
  EXPECT_EQ(BuildVersionResource({{"Comments", std::string(20000, 'c')}, {"CompanyName", std::string(20000, 'c')}},
                                 bytes),
            "the version strings are too long: a version resource holds at most 64 KB");
  EXPECT_EQ(bytes, "unchanged");
}

// The tree's head and fixed part, where Windows' VerQueryValue looks.
TEST(VersionResourceTest, TheFixedPartFollowsTheRootKey) {
  std::string bytes;
  ASSERT_EQ(BuildVersionResource({{"FileVersion", "1.2.3.4"}, {"ProductVersion", "5.6"}, {"fileversion", "3.1"}}, bytes),
            "");
  EXPECT_EQ(petest::get16(bytes, 0), bytes.size());
  EXPECT_EQ(petest::get16(bytes, 2), 52u);
  EXPECT_EQ(petest::get16(bytes, 4), 0u);
  const std::u16string key = u"VS_VERSION_INFO";
  for (std::size_t k = 0; k < key.size(); ++k) EXPECT_EQ(petest::get16(bytes, 6 + 2 * k), key[k]);
  // 6 + 32 bytes of key and terminator, padded to 40.
  EXPECT_EQ(petest::get32(bytes, 40), 0xFEEF04BDu);
  EXPECT_EQ(petest::get32(bytes, 48), 0x00030001u);  // the last FileVersion given
  EXPECT_EQ(petest::get32(bytes, 52), 0u);
  EXPECT_EQ(petest::get32(bytes, 56), 0x00050006u);
  EXPECT_EQ(petest::get32(bytes, 60), 0u);
  EXPECT_EQ(bytes.size() % 2, 0u);
}

}  // namespace
