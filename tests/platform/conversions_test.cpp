// The portable conversions of the platform layer: code page 437, the UTF-8
// check and the time conversions, against values worked out by hand.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/time_zone.h"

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

// Legacy names in the chosen code page (POSIX: through iconv), decoded
// whole; bytes that are no text in it are refused, and a code page the
// system does not know cannot be chosen. Unchosen, POSIX takes 437 (the
// Windows side, the OEM code page, is in win32/conversions_win32_test).
TEST(LegacyNames, CodePage437OrTheChosenOne) {
  std::string name;
#ifndef _WIN32
  ASSERT_TRUE(platform::legacyNameToUtf8("\x82t\x82", name));
  EXPECT_EQ(name, "\xC3\xA9t\xC3\xA9");
#endif
  platform::chooseNameCodePage(866);
  ASSERT_TRUE(platform::legacyNameToUtf8("\x8E\xE2\xE7\xF1\xE2.txt", name));
  EXPECT_EQ(name, "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt");  // Отчёт.txt
  platform::chooseNameCodePage(932);
  ASSERT_TRUE(platform::legacyNameToUtf8("\x83\x5C\x83t\x83g.txt", name));
  EXPECT_EQ(name, "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt");  // ソフト.txt
  EXPECT_FALSE(platform::legacyNameToUtf8("x\x83", name));
  platform::chooseNameCodePage(65001);
  EXPECT_FALSE(platform::legacyNameToUtf8("caf\xE9", name));
  platform::chooseNameCodePage(0);
  for (unsigned known : {437u, 850u, 866u, 932u, 936u, 949u, 1251u, 65001u}) EXPECT_TRUE(platform::canReadCodePage(known)) << known;
  EXPECT_FALSE(platform::canReadCodePage(12345));
  EXPECT_FALSE(platform::canReadCodePage(0));
}

#ifndef _WIN32
// DOS times are local times of their date, daylight saving included;
// listings show file times in local time.
TEST(LocalTimes, DosTimesAndListingsFollowTheZone) {
  const ziptest::TimeZone newYork("EST5EDT,M3.2.0,M11.1.0");
  auto dos = [](unsigned year, unsigned month, unsigned day) {
    return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  };
  const std::uint16_t noon = 12 << 11;
  struct Case {
    std::uint16_t date;
    std::int64_t utc;  // the instant, in seconds since 1970
  };
  const Case cases[] = {
      {dos(2021, 1, 15), 1610730000},   // EST: 17:00 UTC
      {dos(2021, 7, 15), 1626364800},   // EDT: 16:00 UTC
      {dos(1980, 1, 1), 315594000},     // the first DOS day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utc);
    platform::FileTime time;
    ASSERT_TRUE(platform::dosDateTimeToFileTime(c.date, noon, time));
    EXPECT_EQ(time, platform::unixTimeToFileTime(c.utc));
    platform::CalendarTime local;
    ASSERT_TRUE(platform::fileTimeToLocalCalendar(time, local));
    EXPECT_EQ(local.hour, 12u);
    EXPECT_EQ(local.day, c.date & 0x1Fu);
  }
  platform::FileTime unused;
  EXPECT_FALSE(platform::dosDateTimeToFileTime(dos(2021, 2, 29), noon, unused));
}
#endif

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

TEST(Utf8, WhatATerminalWouldActOnIsShownEscaped) {
  struct Case {
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"a\\b\\c", "a\\b\\c"},  // a backslash is text
      {"\x1B[2J\x1B]0;owned\x07x", "\\x1b[2J\\x1b]0;owned\\x07x"},  // clear screen, window title
      {"line\nforged\rover\tx", "line\\x0aforged\\x0dover\\x09x"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7F", "del\\x7f"},
      {"csi\xC2\x9B" "31m", "csi\\x9b31m"},                            // C1 control in UTF-8
      {"report\xE2\x80\xAEtxt.exe", "report\\u{202e}txt.exe"},        // right-to-left override
      {"\xE2\x80\xAA\xE2\x80\xAC\xE2\x80\x8E\xE2\x80\x8F", "\\u{202a}\\u{202c}\\u{200e}\\u{200f}"},
      {"\xE2\x81\xA6x\xE2\x81\xA9\xD8\x9C", "\\u{2066}x\\u{2069}\\u{061c}"},  // isolates, Arabic letter mark
      {"\xE2\x80\x8B zero width space stays", "\xE2\x80\x8B zero width space stays"},
      {"caf\xE9 \xC3", "caf\\xe9 \\xc3"},  // bytes that are not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(utf8::forTerminal(c.text), c.shown) << c.text;
  // A question's lines stay lines; nothing else passes.
  EXPECT_EQ(utf8::forTerminal("File : a\x1B[0m\n already exist.", true), "File : a\\x1b[0m\n already exist.");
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
