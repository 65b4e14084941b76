// The Windows conversions of the platform layer, checked against the system
// that implements them: DOS dates, code page 437 names, UTF-16 text.
#include <windows.h>

#include "common/utf16.h"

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

std::string byteString(std::initializer_list<unsigned> bytes) {
  std::string result;
  for (unsigned byte : bytes) result.push_back(static_cast<char>(byte));
  return result;
}

// The portable table means exactly what the system's code page 437 means,
// box drawing included, on Windows as on Linux.
TEST(Win32CodePage, TheCp437TableAgreesWithTheSystems) {
  char high[128];
  for (int i = 0; i < 128; ++i) high[i] = static_cast<char>(0x80 + i);
  wchar_t system[128];
  ASSERT_EQ(MultiByteToWideChar(437, 0, high, 128, system, 128), 128);
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(platform::cp437ToUtf8(std::string(1, high[i])), utf16::narrow(&system[i], 1))
        << "byte 0x" << std::hex << (0x80 + i);
  }
  // Box drawing stays box drawing: 0xC9 0xCD 0xBB is "╔═╗", not "+-+".
  EXPECT_EQ(platform::cp437ToUtf8(byteString({0xC9, 0xCD, 0xBB})), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
}

// Legacy names are read in the machine's OEM code page when none is
// chosen, straight into UTF-16 (the chosen ones: LegacyNames in
// conversions_test).
TEST(Win32CodePage, LegacyNamesInTheOemCodePage) {
  std::string name;
  char high[128];
  for (int i = 0; i < 128; ++i) high[i] = static_cast<char>(0x80 + i);
  wchar_t oem[128];
  ASSERT_EQ(MultiByteToWideChar(CP_OEMCP, 0, high, 128, oem, 128), 128);
  ASSERT_TRUE(platform::legacyNameToUtf8(std::string(high, 128), name));
  EXPECT_EQ(name, utf16::narrow(oem, 128));
}

// UTF-8 to UTF-16 and back is exact, outside the basic plane too; long paths
// get the form that reaches past 260 characters.
TEST(Win32Utf16, ConvertsExactlyAndMakesLongPathsReachable) {
  const std::string texts[] = {"", "plain.txt", "\xE6\x97\xA5\xE6\x9C\xAC/\xCE\xA9mega \xE2\x82\xACuro",
                               "\xF0\x9F\x98\x80 emoji", std::string(600, 'x') + "\xD0\x96"};
  for (const std::string& text : texts) {
    const utf16::Wide wide(text);
    EXPECT_EQ(utf16::narrow(wide.c_str(), wide.length()), text);
  }
  EXPECT_EQ(utf16::Wide("\xF0\x9F\x98\x80").length(), 2);

  EXPECT_EQ(std::wstring(utf16::Path("C:\\short\\name.txt").c_str()), L"C:\\short\\name.txt");
  const std::string folder = "C:\\" + std::string(300, 'd') + "/sub/../file.txt";
  const std::wstring longForm = utf16::Path(folder).c_str();
  EXPECT_EQ(longForm, L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\file.txt");
  const std::wstring share = utf16::Path("\\\\server\\share\\" + std::string(300, 'n')).c_str();
  EXPECT_EQ(share, L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'n'));
}

}  // namespace
