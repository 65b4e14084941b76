// The Windows conversions of the platform layer, checked against the system
// that implements them: DOS dates, OEM names and UTF-8 names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace {

using platform::FileTime;

std::uint16_t dosDate(unsigned year, unsigned month, unsigned day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

std::uint16_t dosTime(unsigned hour, unsigned minute, unsigned twoSeconds) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | twoSeconds);
}

FileTime fromUnixSeconds(std::int64_t seconds) {
  return static_cast<FileTime>(seconds + 11644473600LL) * 10000000u;
}

struct ValidDosTime {
  std::uint16_t date;
  std::uint16_t time;
  std::int64_t unixSeconds;  // the same instant, worked out independently
};

// DOS keeps seconds halved, so the last field counts pairs of seconds.
const ValidDosTime validDosTimes[] = {
    {dosDate(1980, 1, 1), dosTime(0, 0, 0), 315532800},
    {dosDate(1980, 1, 31), dosTime(11, 11, 11), 318165082},
    {dosDate(1980, 2, 29), dosTime(12, 0, 0), 320673600},
    {dosDate(1989, 11, 30), dosTime(0, 0, 1), 628387202},
    {dosDate(1996, 2, 29), dosTime(23, 59, 29), 825638398},
    {dosDate(1999, 4, 30), dosTime(13, 14, 9), 925478058},
    {dosDate(2000, 2, 29), dosTime(1, 2, 2), 951786124},
    {dosDate(2023, 12, 31), dosTime(12, 34, 28), 1704026096},
    {dosDate(2024, 2, 29), dosTime(6, 7, 17), 1709186854},
    {dosDate(2038, 1, 19), dosTime(3, 14, 3), 2147483646},
    {dosDate(2100, 2, 28), dosTime(23, 59, 29), 4107542398},
    {dosDate(2100, 3, 1), dosTime(0, 0, 0), 4107542400},
    {dosDate(2107, 12, 31), dosTime(23, 59, 29), 4354819198},
};

TEST(Win32DosTime, SystemAndPortableAgreeOnValidDates) {
  for (const ValidDosTime& row : validDosTimes) {
    SCOPED_TRACE(testing::Message() << std::hex << "date 0x" << row.date << " time 0x" << row.time);
    FileTime system = 0;
    FileTime portable = 0;
    ASSERT_TRUE(platform::dosDateTimeToFileTime(row.date, row.time, system));
    ASSERT_TRUE(platform::dosDateTimeToFileTimePortable(row.date, row.time, portable));
    EXPECT_EQ(system, fromUnixSeconds(row.unixSeconds));
    EXPECT_EQ(portable, system);
  }
}

struct InvalidDosTime {
  const char* what;
  std::uint16_t date;
  std::uint16_t time;
};

const InvalidDosTime invalidDosTimes[] = {
    {"month 0", dosDate(2000, 0, 1), dosTime(0, 0, 0)},
    {"month 13", dosDate(2000, 13, 1), dosTime(0, 0, 0)},
    {"month 15", dosDate(2000, 15, 1), dosTime(0, 0, 0)},
    {"day 0", dosDate(2000, 1, 0), dosTime(0, 0, 0)},
    {"all-zero date", 0, 0},
    {"April 31", dosDate(2001, 4, 31), dosTime(0, 0, 0)},
    {"June 31", dosDate(2001, 6, 31), dosTime(0, 0, 0)},
    {"September 31", dosDate(2001, 9, 31), dosTime(0, 0, 0)},
    {"November 31", dosDate(2001, 11, 31), dosTime(0, 0, 0)},
    {"February 30 of a leap year", dosDate(2000, 2, 30), dosTime(0, 0, 0)},
    {"February 29 of 2023", dosDate(2023, 2, 29), dosTime(0, 0, 0)},
    {"February 29 of 2100", dosDate(2100, 2, 29), dosTime(0, 0, 0)},
    {"hour 24", dosDate(2000, 1, 1), dosTime(24, 0, 0)},
    {"hour 31", dosDate(2000, 1, 1), dosTime(31, 0, 0)},
    {"minute 60", dosDate(2000, 1, 1), dosTime(0, 60, 0)},
    {"minute 63", dosDate(2000, 1, 1), dosTime(0, 63, 0)},
    {"second 60", dosDate(2000, 1, 1), dosTime(0, 0, 30)},
    {"second 62", dosDate(2000, 1, 1), dosTime(0, 0, 31)},
};

TEST(Win32DosTime, SystemAndPortableRefuseTheSameInvalidDates) {
  for (const InvalidDosTime& row : invalidDosTimes) {
    SCOPED_TRACE(row.what);
    const FileTime untouched = 0x0123456789ABCDEFull;
    FileTime system = untouched;
    FileTime portable = untouched;
    EXPECT_FALSE(platform::dosDateTimeToFileTime(row.date, row.time, system));
    EXPECT_FALSE(platform::dosDateTimeToFileTimePortable(row.date, row.time, portable));
    EXPECT_EQ(system, untouched);
    EXPECT_EQ(portable, untouched);
  }
}

bool defaultCodePages() { return GetACP() == 1252 && GetOEMCP() == 437; }

std::string byteString(std::initializer_list<unsigned> bytes) {
  std::string result;
  for (unsigned byte : bytes) result.push_back(static_cast<char>(byte));
  return result;
}

// Unicode code point of one UTF-8 character of at most three bytes, as
// cp437ToUtf8 produces them.
std::uint32_t decodeUtf8(const std::string& character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  switch (character.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3: return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default: return 0xFFFFFFFFu;
  }
}

TEST(Win32CodePage, OemToAnsiKeepsOneByteForEachByte) {
  std::string high;
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) high.push_back(static_cast<char>(byte));
  std::string name = "A" + high + "z";
  ASSERT_TRUE(platform::oemToAnsi(name));
  ASSERT_EQ(name.size(), high.size() + 2);
  EXPECT_EQ(name.front(), 'A');
  EXPECT_EQ(name.back(), 'z');
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    EXPECT_NE(name[i], '\0') << "OEM byte 0x" << std::hex << (0x80 + i - 1) << " became NUL";
  }
}

TEST(Win32CodePage, OemToAnsiUnderCodePages437And1252) {
  if (!defaultCodePages()) {
    GTEST_SKIP() << "ANSI code page " << GetACP() << ", OEM " << GetOEMCP()
                 << ": the expected bytes below are those of 1252 and 437";
  }
  struct Row {
    unsigned oem;
    unsigned ansi;
  };
  const Row rows[] = {
      {0x80, 0xC7},  // Ç
      {0x81, 0xFC},  // ü
      {0x82, 0xE9},  // é
      {0x8E, 0xC4},  // Ä
      {0x99, 0xD6},  // Ö
      {0xA4, 0xF1},  // ñ
      {0xE1, 0xDF},  // ß
      {0xF8, 0xB0},  // °
      {0xFF, 0xA0},  // no-break space
  };
  for (const Row& row : rows) {
    std::string name = byteString({'x', row.oem});
    ASSERT_TRUE(platform::oemToAnsi(name));
    EXPECT_EQ(name, byteString({'x', row.ansi})) << "OEM byte 0x" << std::hex << row.oem;
  }

  // Every OEM character that code page 1252 also has must come out as that
  // character: the portable table (cp437ToUtf8) and the system's OEM table
  // have to agree on all of them.
  wchar_t ansiCharacters[256];
  char allBytes[256];
  for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<char>(i);
  ASSERT_EQ(MultiByteToWideChar(1252, 0, allBytes, 256, ansiCharacters, 256), 256);
  int sharedCharacters = 0;
  for (unsigned oem = 0x80; oem <= 0xFF; ++oem) {
    const std::uint32_t codePoint = decodeUtf8(platform::cp437ToUtf8(byteString({oem})));
    for (unsigned ansi = 0x80; ansi <= 0xFF; ++ansi) {
      if (static_cast<std::uint32_t>(ansiCharacters[ansi]) != codePoint) continue;
      ++sharedCharacters;
      std::string name = byteString({oem});
      ASSERT_TRUE(platform::oemToAnsi(name));
      EXPECT_EQ(name, byteString({ansi})) << "OEM byte 0x" << std::hex << oem << ", U+"
                                          << codePoint;
    }
  }
  // 437 and 1252 share 54 characters in their upper halves (Latin letters,
  // currency signs, a few symbols), as Python's cp437 and cp1252 codecs say.
  EXPECT_EQ(sharedCharacters, 54);
}

TEST(Win32CodePage, Utf8ToAnsiConvertsWhatTheAnsiCodePageHas) {
  if (!defaultCodePages()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 1252";
  struct Row {
    const char* utf8;
    std::string ansi;
  };
  const Row rows[] = {
      {"caf\xC3\xA9", byteString({0x63, 0x61, 0x66, 0xE9})},
      {"plain.txt", "plain.txt"},
      {"\xC3\x9C" "ber/\xC3\x9F", byteString({0xDC, 'b', 'e', 'r', '/', 0xDF})},
      // Characters that 1252 puts in 0x80-0x9F, where ISO 8859-1 has none.
      {"\xE2\x82\xAC \xC5\x92", byteString({0x80, ' ', 0x8C})},
  };
  for (const Row& row : rows) {
    std::string name = row.utf8;
    EXPECT_TRUE(platform::utf8ToAnsi(name)) << row.utf8;
    EXPECT_EQ(name, row.ansi);
  }
}

TEST(Win32CodePage, Utf8ToAnsiRefusesAndKeepsTheName) {
  if (!defaultCodePages()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 1252";
  const char* const refused[] = {
      // Not UTF-8.
      "caf\xE9",                 // a 1252 byte
      "\xC3",                    // cut short
      "a\xC3(",                  // bad continuation
      "\xC0\xAF",                // overlong '/'
      "\xE0\x80\xAF",            // overlong '/', three bytes
      "\xED\xA0\x80",            // a UTF-16 surrogate
      "\xF4\x90\x80\x80",        // beyond U+10FFFF
      "\x80x",                   // continuation byte first
      // UTF-8, but 1252 lacks the character: never '?' or a look-alike.
      "\xE6\x97\xA5\xE6\x9C\xAC",  // 日本
      "\xC4\x80",                  // Ā, which best fit would make 'A'
      "\xE2\x88\x95",              // division slash, best fit '/'
      "\xF0\x9F\x98\x80",          // an emoji, outside the BMP
      "x\xEF\xBF\xBD",             // the replacement character itself
  };
  for (const char* utf8 : refused) {
    std::string name = utf8;
    EXPECT_FALSE(platform::utf8ToAnsi(name)) << testing::PrintToString(std::string(utf8));
    EXPECT_EQ(name, utf8);
  }
}

}  // namespace
