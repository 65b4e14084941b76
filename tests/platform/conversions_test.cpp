// The portable conversions of the platform layer: code page 437, the UTF-8
// check and the time conversions, against values worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace {

TEST(Cp437, AsciiStaysAndTheUpperHalfBecomesItsCharacters) {
  EXPECT_EQ(platform::cp437ToUtf8("Readme 1.txt"), "Readme 1.txt");
  EXPECT_EQ(platform::cp437ToUtf8("\x82t\x82"), "\xC3\xA9t\xC3\xA9");           // été
  EXPECT_EQ(platform::cp437ToUtf8("\x9A"), "\xC3\x9C");                          // Ü
  EXPECT_EQ(platform::cp437ToUtf8("\xE1"), "\xC3\x9F");                          // ß
  EXPECT_EQ(platform::cp437ToUtf8("\xC9\xEC\xFE\xFF"),
            "\xE2\x95\x94\xE2\x88\x9E\xE2\x96\xA0\xC2\xA0");                     // ╔∞■ and no-break space
  // Every byte gives exactly one valid character.
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  EXPECT_TRUE(platform::isValidUtf8(platform::cp437ToUtf8(all)));
}

TEST(Utf8, StrictCheck) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC", true},             // 日本
      {"\xF0\x9F\x98\x80", true},                     // U+1F600
      {"\xF4\x8F\xBF\xBF", true},                     // U+10FFFF, the last code point
      {"caf\xE9", false},                             // Latin-1, not UTF-8
      {"\xC3", false},                                // cut short
      {"\xE6\x97", false},
      {"\x80", false},                                // lone continuation byte
      {"\xC0\xAF", false},                            // overlong "/"
      {"\xE0\x80\xAF", false},                        // overlong "/" in three bytes
      {"\xF0\x80\x80\xAF", false},                    // and in four
      {"\xED\xA0\x80", false},                        // UTF-16 surrogate
      {"\xF4\x90\x80\x80", false},                    // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},                // five-byte form
      {"a\xC3\x28", false},                           // bad continuation
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid) << "bytes: " << c.bytes;
  }
}

TEST(DosTime, CalendarDatesAsUtcFileTimes) {
  struct Case {
    unsigned year, month, day, hour, minute, second;
    std::uint64_t expected;  // 100 ns since 1601-01-01, worked out separately
  };
  const Case cases[] = {
      {1980, 1, 1, 0, 0, 0, 119600064000000000ULL},
      {2004, 3, 14, 9, 5, 6, 127237287060000000ULL},
      {2000, 2, 29, 23, 59, 58, 125963423980000000ULL},  // leap day of a century leap year
      {2107, 12, 31, 23, 59, 58, 159992927980000000ULL}, // the last DOS date
  };
  for (const Case& c : cases) {
    const auto date = static_cast<std::uint16_t>((c.year - 1980) << 9 | c.month << 5 | c.day);
    const auto time = static_cast<std::uint16_t>(c.hour << 11 | c.minute << 5 | c.second / 2);
    platform::FileTime result = 0;
    ASSERT_TRUE(platform::dosDateTimeToFileTimePortable(date, time, result)) << c.year;
    EXPECT_EQ(result, c.expected) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DosTime, FieldsOutOfRangeAreRefused) {
  const auto dos = [](unsigned year, unsigned month, unsigned day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  };
  const std::uint16_t noon = 12 << 11;
  platform::FileTime result;
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 0, 1), noon, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 13, 1), noon, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 1, 0), noon, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 2, 29), noon, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2100, 2, 29), noon, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 4, 31), noon, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 1, 1), 24 << 11, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 1, 1), 60 << 5, result));
  EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(dos(2021, 1, 1), 30, result));  // 60 s
}

TEST(UnixTime, EverySignedValueHasAFileTime) {
  EXPECT_EQ(platform::unixTimeToFileTime(0), 116444736000000000ULL);
  EXPECT_EQ(platform::unixTimeToFileTime(1), 116444736010000000ULL);
  EXPECT_EQ(platform::unixTimeToFileTime(-1), 116444735990000000ULL);
  EXPECT_EQ(platform::unixTimeToFileTime(INT32_MAX), 137919572470000000ULL);   // 2038-01-19 03:14:07
  EXPECT_EQ(platform::unixTimeToFileTime(INT32_MIN), 94969899520000000ULL);    // 1901-12-13 20:45:52
}

}  // namespace
