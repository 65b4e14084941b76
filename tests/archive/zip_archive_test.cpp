// Archive handles without the file system: opening, item records (names,
// attributes, times), finding entries and testing them.
#include "archive/zip_archive.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_reader.h"
#include "tests/support/time_zone.h"
#include "platform/platform.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;

namespace {

struct CloseHandle {
  void operator()(TZipArchive* handle) const { closeArchive(handle); }
};
using Handle = std::unique_ptr<TZipArchive, CloseHandle>;

Handle openHandle(const Zip& zip) {
  ZipResult result = 0xDEAD;
  Handle handle(openArchive(zip.data(), zip.size(), result));
  EXPECT_EQ(result, resultOk);
  return handle;
}

constexpr std::uint64_t ticksPerSecond = 10000000;
constexpr std::int64_t secondsFrom1601To1970 = 11644473600;

constexpr std::uint64_t fileTimeOfUnix(std::int64_t seconds) {
  return static_cast<std::uint64_t>(seconds + secondsFrom1601To1970) * ticksPerSecond;
}

// The builder's default DOS date and time, 2021-06-15 13:45:30.
constexpr std::uint64_t defaultDosTime = fileTimeOfUnix(1623764730);
constexpr std::uint64_t dosEpoch = fileTimeOfUnix(315532800);  // 1980-01-01 00:00:00

Zip threeFiles() {
  return ZipBuilder()
      .add("one.txt", "first")
      .add("dir/two.txt", std::string(4000, '2'), 8)
      .add("three.txt", "third")
      .build();
}

// Holds no file: nothing is written there even when a call goes wrong.
const char* const unwritable = "/selvik-no-such-folder/never-written.txt";

TZipItem garbageItem() {
  TZipItem item;
  item.index = 0x5A5A5A5A;
  item.name = std::string(259, 'Z');
  item.attributes = 0x5A5A5A5A;
  item.accessTime = item.creationTime = item.writeTime = 0x5A5A5A5A5A5A5A5Au;
  item.compressedSize = item.uncompressedSize = 0x5A5A5A5A;
  return item;
}

void expectSameItem(const TZipItem& actual, const TZipItem& expected) {
  EXPECT_EQ(actual.index, expected.index);
  EXPECT_EQ(actual.name, expected.name);
  EXPECT_EQ(actual.attributes, expected.attributes);
  EXPECT_EQ(actual.accessTime, expected.accessTime);
  EXPECT_EQ(actual.creationTime, expected.creationTime);
  EXPECT_EQ(actual.writeTime, expected.writeTime);
  EXPECT_EQ(actual.compressedSize, expected.compressedSize);
  EXPECT_EQ(actual.uncompressedSize, expected.uncompressedSize);
}

std::string nameOf(TZipArchive* handle, std::int32_t index) {
  TZipItem item;
  const ZipResult result = getItem(handle, index, item);
  if (result != resultOk) return "<" + std::to_string(result) + ">";
  return item.name;
}

}  // namespace

TEST(ArchiveOpen, AnswersAHandleOnlyForAnArchive) {
  const Zip zip = threeFiles();
  ZipResult result = 0xDEAD;
  TZipArchive* handle = openArchive(zip.data(), zip.size(), result);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(result, resultOk);
  EXPECT_EQ(closeArchive(handle), resultOk);

  const std::string text = "just some text, no archive";
  result = 0xDEAD;
  EXPECT_EQ(openArchive(text.data(), static_cast<std::uint32_t>(text.size()), result), nullptr);
  EXPECT_EQ(result, resultCorrupt);

  result = 0xDEAD;
  EXPECT_EQ(openArchive(zip.data(), 0, result), nullptr);
  EXPECT_EQ(result, resultCorrupt);

  result = 0xDEAD;
  EXPECT_EQ(openArchive(nullptr, 100, result), nullptr);
  EXPECT_EQ(result, resultBadArguments);
}

TEST(ArchiveOpen, EveryOperationRefusesNoHandle) {
  TZipItem item;
  std::int32_t index = 5;
  EXPECT_EQ(getItem(nullptr, -1, item), resultBadArguments);
  EXPECT_EQ(getItem(nullptr, 0, item), resultBadArguments);
  EXPECT_EQ(findItem(nullptr, "x", true, &index, &item), resultBadArguments);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(unzipItem(nullptr, 0, unwritable), resultBadArguments);
  EXPECT_EQ(testItem(nullptr, 0), resultBadArguments);
  EXPECT_EQ(closeArchive(nullptr), resultBadArguments);
}

TEST(ResultDescription, NamesEveryCode) {
  const std::pair<ZipResult, const char*> cases[] = {
      {resultOk, "Success"},
      {resultCannotCreate, "Couldn't create/open file"},
      {resultWriteFailed, "Error writing to file"},
      {resultNotFound, "File not found in the zipfile"},
      {resultCorrupt, "Zipfile is corrupt or not a zipfile"},
      {resultReadFailed, "Error reading file"},
      {resultBadArguments, "Caller: faulty arguments"},
      {0x300, ""},
      {0xFFFFFFFF, ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(resultDescription(c.first), c.second) << std::hex << c.first;
  }
}

// --- getItem ---------------------------------------------------------------

TEST(GetItem, TheCountComesFromTheEndRecord) {
  Zip zip = threeFiles();
  {
    Handle handle = openHandle(zip);
    TZipItem item = garbageItem();
    ASSERT_EQ(getItem(handle.get(), -1, item), resultOk);
    EXPECT_EQ(item.index, 3);
    EXPECT_EQ(item.name, "");
    EXPECT_EQ(item.attributes, 0u);
    EXPECT_EQ(item.accessTime, 0u);
    EXPECT_EQ(item.creationTime, 0u);
    EXPECT_EQ(item.writeTime, 0u);
    EXPECT_EQ(item.compressedSize, 0u);
    EXPECT_EQ(item.uncompressedSize, 0u);
  }
  // A central directory that cannot be walked still has its count.
  put32(zip.bytes, zip.centralRecord[0], 0);
  Handle handle = openHandle(zip);
  ASSERT_TRUE(handle);
  TZipItem item;
  ASSERT_EQ(getItem(handle.get(), -1, item), resultOk);
  EXPECT_EQ(item.index, 3);
  EXPECT_EQ(getItem(handle.get(), 0, item), resultCorrupt);
  EXPECT_EQ(getItem(handle.get(), 2, item), resultCorrupt);
}

TEST(GetItem, RefusesIndexesOutOfRange) {
  const Zip zip = threeFiles();
  Handle handle = openHandle(zip);
  for (std::int32_t index : {-2, 3, 4, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    TZipItem item;
    item.index = 42;
    EXPECT_EQ(getItem(handle.get(), index, item), resultBadArguments);
    EXPECT_EQ(item.index, 42);
  }
  EXPECT_EQ(nameOf(handle.get(), 2), "three.txt");
}

TEST(GetItem, FillsTheRecordFromTheCentralDirectory) {
  Entry entry = fileEntry("dir/two.txt", std::string(4000, '2'), 8);
  const Zip zip = ZipBuilder().prefix("stub").add("one.txt", "1").add(entry).build();
  Handle handle = openHandle(zip);
  TZipItem item;
  ASSERT_EQ(getItem(handle.get(), 1, item), resultOk);
  EXPECT_EQ(item.index, 1);
  EXPECT_EQ(item.name, "dir/two.txt");
  EXPECT_EQ(item.attributes, 0x81u);  // Unix rw-r--r--: bit 27 clear gives read-only
  EXPECT_EQ(item.uncompressedSize, 4000u);
  EXPECT_EQ(item.compressedSize, get32(zip.bytes, zip.centralRecord[1] + central::compressedSize));
  EXPECT_LT(item.compressedSize, 4000u);
  EXPECT_EQ(item.writeTime, defaultDosTime);
  EXPECT_EQ(item.accessTime, defaultDosTime);
  EXPECT_EQ(item.creationTime, defaultDosTime);
}

TEST(GetItem, VisitsEntriesInAnyOrder) {
  const Zip zip = threeFiles();
  Handle handle = openHandle(zip);
  for (std::int32_t index : {2, 0, 1, 1, 2, 0, 2}) {
    SCOPED_TRACE(index);
    TZipItem item;
    ASSERT_EQ(getItem(handle.get(), index, item), resultOk);
    EXPECT_EQ(item.index, index);
    const char* const names[] = {"one.txt", "dir/two.txt", "three.txt"};
    EXPECT_EQ(item.name, names[index]);
  }
}

// The block never changes while a handle is open, so the one-record cache
// may answer without reading; damaging the block afterwards shows it does.
TEST(GetItem, TheLastRecordIsAnsweredFromTheCache) {
  Zip zip = threeFiles();
  Handle handle = openHandle(zip);
  TZipItem first;
  ASSERT_EQ(getItem(handle.get(), 2, first), resultOk);

  put32(zip.bytes, zip.localHeader[2], 0);
  TZipItem count;
  ASSERT_EQ(getItem(handle.get(), -1, count), resultOk);  // does not replace the cache
  TZipItem second;
  ASSERT_EQ(getItem(handle.get(), 2, second), resultOk);
  expectSameItem(second, first);

  ASSERT_EQ(getItem(handle.get(), 0, second), resultOk);
  EXPECT_EQ(getItem(handle.get(), 2, second), resultCorrupt);
}

TEST(GetItem, DamageToTheEntryIsReported) {
  struct Case {
    const char* what;
    ZipResult expected;
    std::function<void(Zip&)> damage;
  };
  const Case cases[] = {
      {"central record signature", resultCorrupt,
       [](Zip& z) { put32(z.bytes, z.centralRecord[1], 0); }},
      {"local header signature", resultCorrupt,
       [](Zip& z) { put32(z.bytes, z.localHeader[1], 0); }},
      {"local method", resultCorrupt,
       [](Zip& z) { put16(z.bytes, z.localHeader[1] + local::method, 0); }},
      {"method 12 in both headers", resultCorrupt,
       [](Zip& z) {
         put16(z.bytes, z.localHeader[1] + local::method, 12);
         put16(z.bytes, z.centralRecord[1] + central::method, 12);
       }},
      {"local header beyond the block", resultCorrupt,
       [](Zip& z) { put32(z.bytes, z.centralRecord[1] + central::localOffset, 0x00FFFFFF); }},
      // Over the next entry too: this one reaches into another.
      {"local extra field runs past the block", resultCorrupt,
       [](Zip& z) { put16(z.bytes, z.localHeader[1] + local::extraLength, 0xFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zip zip = threeFiles();
    c.damage(zip);
    Handle handle = openHandle(zip);
    ASSERT_TRUE(handle);
    TZipItem item;
    EXPECT_EQ(getItem(handle.get(), 1, item), c.expected);
    EXPECT_EQ(testItem(handle.get(), 1), c.expected);
    EXPECT_EQ(unzipItem(handle.get(), 1, unwritable), c.expected);
    // Entries before the damage are still served.
    EXPECT_EQ(nameOf(handle.get(), 0), "one.txt");
  }
}

// Every way a writer stores a name, decoded whole into UTF-8: flag bit 11,
// the Unicode Path block when its CRC-32 is the stored name's, UTF-8 from
// Unix and macOS, then the code page (437 here when none is chosen). A name
// that a C string would cut short, invalid UTF-8 under the flag, or bytes
// that are no text in the chosen code page are refused.
TEST(GetItem, ConvertsNamesOrRefusesThem) {
  constexpr std::uint16_t unix = 0x031E, mac = 0x1314, fat = 0x0014;
  const std::string resume = "docs/R\xC3\xA9sum\xC3\xA9-\xC3\xB1" "and\xC3\xBA.txt";
  const std::string russian = "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B/"
                              "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt";
  const std::string russian866 = "\x84\xAE\xAA\xE3\xAC\xA5\xAD\xE2\xEB/\xAE\xE2\xE7\xF1\xE2.txt";
  const std::string japanese = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.txt";  // ソフト.txt
  const std::string japanese932 = "\x83\x5C\x83t\x83g.txt";                // 0x5C: a trail byte
  const std::string resume437 = "R\x82sum\x82.txt";
  // A Unicode Path block for the stored name `named` ("bad": a CRC-32 of
  // no name).
  auto unicodePath = [](std::uint8_t version, const std::string& named, const std::string& name) {
    std::string data(1, static_cast<char>(version));
    data += std::string(4, '\0') + name;
    put32(data, 1, named == "bad" ? 0x12345678 : crcOf(named));
    return extraBlock(0x7075, data);
  };
  struct Case {
    const char* what;
    std::string stored;
    std::uint16_t flags;
    std::uint16_t madeBy;
    std::string centralExtra;
    unsigned codePage;
    ZipResult expected;
    std::string name;
  };
  const Case cases[] = {
      {"ascii", "folder/file.txt", 0, fat, "", 0, resultOk, "folder/file.txt"},
      {"backslashes kept as stored", "folder\\file.txt", 0, fat, "", 0, resultOk, "folder\\file.txt"},
      {"utf-8 flagged", resume, zipFlagUtf8Name, fat, "", 0, resultOk, resume},
      {"utf-8 from unix, unflagged", resume, 0, unix, "", 0, resultOk, resume},
      {"utf-8 from macos, unflagged", resume, 0, mac, "", 0, resultOk, resume},
      {"utf-8 from unix beats a chosen code page", resume, 0, unix, "", 866, resultOk, resume},
      {"same bytes from windows: code page 437", resume, 0, fat, "", 0, resultOk, platform::cp437ToUtf8(resume)},
      {"no utf-8 from unix: code page 437", resume437, 0, unix, "", 0, resultOk, "R\xC3\xA9sum\xC3\xA9.txt"},
      {"unicode path, good crc", resume437, 0, fat, unicodePath(1, resume437, resume), 0, resultOk, resume},
      {"unicode path, bad crc", resume437, 0, fat, unicodePath(1, "bad", resume), 0, resultOk,
       "R\xC3\xA9sum\xC3\xA9.txt"},
      {"unicode path of another name", resume437, 0, fat, unicodePath(1, "other", resume), 0, resultOk,
       "R\xC3\xA9sum\xC3\xA9.txt"},
      {"unicode path, version 2", resume437, 0, fat, unicodePath(2, resume437, resume), 0, resultOk,
       "R\xC3\xA9sum\xC3\xA9.txt"},
      {"unicode path not utf-8", resume437, 0, fat, unicodePath(1, resume437, "bad\xC3(.txt"), 0, resultOk,
       "R\xC3\xA9sum\xC3\xA9.txt"},
      {"unicode path after another block", resume437, 0, fat, extraBlock(0x5455, "\x01" "abcd") +
       unicodePath(1, resume437, resume), 0, resultOk, resume},
      {"flag beats unicode path", "flagged.txt", zipFlagUtf8Name, fat, unicodePath(1, "flagged.txt", resume), 0,
       resultOk, "flagged.txt"},
      {"code page 866", russian866, 0, fat, "", 866, resultOk, russian},
      {"code page 932, decoded before splitting", japanese932, 0, fat, "", 932, resultOk, japanese},
      {"code page 932, a lead byte cut short", "x\x83", 0, fat, "", 932, resultCorrupt, ""},
      {"invalid utf-8", "bad\xC3(.txt", zipFlagUtf8Name, fat, "", 0, resultCorrupt, ""},
      {"zero byte inside", std::string("a\0b.txt", 7), 0, fat, "", 0, resultCorrupt, ""},
      {"259 bytes", std::string(259, 'n'), 0, fat, "", 0, resultOk, std::string(259, 'n')},
      {"260 bytes", std::string(260, 'n'), 0, fat, "", 0, resultOk, std::string(260, 'n')},
      {"65535 bytes", std::string(65535, 'n'), 0, fat, "", 0, resultOk, std::string(65535, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry = fileEntry(c.stored, "x");
    entry.flags = c.flags;
    entry.versionMadeBy = c.madeBy;
    entry.centralExtra = c.centralExtra;
    const Zip zip = ZipBuilder().add(entry).add("after", "y").build();
    platform::chooseNameCodePage(c.codePage);
    Handle handle = openHandle(zip);
    TZipItem item;
    failure::Reason why = failure::Reason::none;
    EXPECT_EQ(getItem(handle.get(), 0, item, &why), c.expected);
    if (c.expected == resultOk) {
      EXPECT_EQ(std::string(item.name), c.name);
      std::int32_t found = -1;
      EXPECT_EQ(findItem(handle.get(), c.name.c_str(), false, &found, nullptr), c.name.size() < 256 ? resultOk : resultNotFound);
    } else {
      EXPECT_NE(why, failure::Reason::none);
    }
    EXPECT_EQ(nameOf(handle.get(), 1), "after");
    platform::chooseNameCodePage(0);
  }
}

// Each code page 437 byte from 0x80 up becomes two or three UTF-8 bytes:
// the name grows past any 260-byte record and still comes whole.
TEST(GetItem, NamesLongerOnceConvertedComeWhole) {
  for (const std::string& stored : {std::string(130, '\x82'), std::string(87, '\xB0') + "x"}) {
    SCOPED_TRACE(stored.size());
    const Zip zip = ZipBuilder().add(stored, "x").build();
    Handle handle = openHandle(zip);
    TZipItem item;
    EXPECT_EQ(getItem(handle.get(), 0, item), resultOk);
    EXPECT_EQ(item.name, platform::cp437ToUtf8(stored));
  }
}

TEST(Attributes, FollowTheExternalAttributes) {
  struct Case {
    std::uint32_t external;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {0x00000000, 0x81},  // Windows archive: read-only because bit 27 is clear
      {0x81A40000, 0x81},  // Unix rw-r--r--
      {0x41ED0000, 0x91},  // Unix folder: bit 30
      {0x00000010, 0x91},  // DOS folder bit
      {0x00000020, 0xA1}, {0x00000002, 0x83},
      {0x00000004, 0x85}, {0x08000000, 0x80},  // bit 27 set: writable
      {0x08000001, 0x81},                      // ... unless the DOS read-only bit is set
      {0x08000036, 0xB6}, {0xFFFFFFFF, 0xB7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attributesFromExternal(c.external), c.expected) << std::hex << c.external;
  }

  Entry writable = fileEntry("w", "x");
  writable.externalAttributes = 0x08000020;
  const Zip zip = ZipBuilder().add(writable).add(folderEntry("d/")).build();
  Handle handle = openHandle(zip);
  TZipItem item;
  ASSERT_EQ(getItem(handle.get(), 0, item), resultOk);
  EXPECT_EQ(item.attributes, 0xA0u);
  ASSERT_EQ(getItem(handle.get(), 1, item), resultOk);
  EXPECT_EQ(item.attributes, 0x91u);
}

// --- Times -----------------------------------------------------------------

TEST(ItemTimes, DosDateAndTimeOrTheDosEpoch) {
#ifndef _WIN32
  const TimeZone utc("UTC0");
#endif
  struct Case {
    const char* what;
    std::uint16_t date;
    std::uint16_t time;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"ordinary", dosDate(2021, 6, 15), dosTime(13, 45, 30), defaultDosTime},
      {"leap day", dosDate(2020, 2, 29), 0, fileTimeOfUnix(1582934400)},
      {"leap day of 2000", dosDate(2000, 2, 29), dosTime(12, 0, 0), fileTimeOfUnix(951825600)},
      {"last DOS instant", dosDate(2107, 12, 31), dosTime(23, 59, 58), fileTimeOfUnix(4354819198)},
      {"first DOS instant", dosDate(1980, 1, 1), 0, dosEpoch},
      {"month 0", dosDate(2021, 0, 10), dosTime(10, 0, 0), dosEpoch},
      {"month 13", dosDate(2021, 13, 10), 0, dosEpoch},
      {"day 0", dosDate(2021, 5, 0), 0, dosEpoch},
      {"30 February", dosDate(2020, 2, 30), 0, dosEpoch},
      {"29 February 2021", dosDate(2021, 2, 29), 0, dosEpoch},
      {"29 February 2100", dosDate(2100, 2, 29), 0, dosEpoch},
      {"31 April", dosDate(2021, 4, 31), 0, dosEpoch},
      {"hour 24", dosDate(2021, 6, 15), dosTime(24, 0, 0), dosEpoch},
      {"minute 60", dosDate(2021, 6, 15), dosTime(1, 60, 0), dosEpoch},
      {"second 60", dosDate(2021, 6, 15), dosTime(1, 0, 60), dosEpoch},
      {"all zero", 0, 0, dosEpoch},
  };
  ZipBuilder builder;
  for (const Case& c : cases) {
    Entry entry = fileEntry(c.what, "x");
    entry.date = c.date;
    entry.time = c.time;
    builder.add(entry);
  }
  const Zip zip = builder.build();
  Handle handle = openHandle(zip);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].what);
    TZipItem item;
    ASSERT_EQ(getItem(handle.get(), i, item), resultOk);
    EXPECT_EQ(item.writeTime, cases[i].expected);
    EXPECT_EQ(item.accessTime, cases[i].expected);
    EXPECT_EQ(item.creationTime, cases[i].expected);
  }
}

TEST(ItemTimes, TheExtendedTimestampOfTheLocalExtraField) {
#ifndef _WIN32
  const TimeZone utc("UTC0");
#endif
  constexpr std::uint64_t dos = defaultDosTime;
  constexpr std::int32_t w = 1000000000, a = 1100000000, c = 1200000000;
  const std::string other =
      extraBlock(0x7875, std::string("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
  // A "UT" block whose flags promise more values than its data holds; the
  // block after it must not be read as those values.
  const std::string shortBlock =
      extraBlock(0x5455, std::string("\x07", 1) + std::string("\x00\xCA\x9A\x3B", 4));
  // A "UT" block that claims more data than the extra field holds.
  std::string cutBlock = extendedTimestamp(7, {w, a});
  put16(cutBlock, 2, 13);

  struct Case {
    const char* what;
    std::string localExtra;
    std::string centralExtra;
    std::uint64_t write, access, creation;
  };
  const Case cases[] = {
      {"no extra field", "", "", dos, dos, dos},
      {"write time", extendedTimestamp(1, {w}), "", fileTimeOfUnix(w), dos, dos},
      {"write and access", extendedTimestamp(3, {w, a}), "", fileTimeOfUnix(w), fileTimeOfUnix(a),
       dos},
      {"all three", extendedTimestamp(7, {w, a, c}), "", fileTimeOfUnix(w), fileTimeOfUnix(a),
       fileTimeOfUnix(c)},
      {"access only", extendedTimestamp(2, {a}), "", dos, fileTimeOfUnix(a), dos},
      {"creation only", extendedTimestamp(4, {c}), "", dos, dos, fileTimeOfUnix(c)},
      {"after another block", other + extendedTimestamp(1, {w}), "", fileTimeOfUnix(w), dos, dos},
      {"only the first block counts", extendedTimestamp(1, {w}) + extendedTimestamp(3, {c, c}), "",
       fileTimeOfUnix(w), dos, dos},
      {"values only from the block's own data", shortBlock + other, "", fileTimeOfUnix(w), dos,
       dos},
      {"values only inside the extra field", cutBlock, "", fileTimeOfUnix(w), fileTimeOfUnix(a),
       dos},
      {"empty block", extraBlock(0x5455, "") + extendedTimestamp(1, {w}), "", dos, dos, dos},
      {"negative time", extendedTimestamp(3, {-1, INT32_MIN}), "", fileTimeOfUnix(-1),
       fileTimeOfUnix(INT32_MIN), dos},
      {"central extra field is not read", "", extendedTimestamp(1, {w}), dos, dos, dos},
  };
  ASSERT_EQ(fileTimeOfUnix(-1), 116444735990000000u);
  ASSERT_EQ(fileTimeOfUnix(INT32_MIN), 94969899520000000u);

  ZipBuilder builder;
  for (const Case& k : cases) {
    Entry entry = fileEntry(k.what, "x");
    entry.localExtra = k.localExtra;
    entry.centralExtra = k.centralExtra;
    builder.add(entry);
  }
  const Zip zip = builder.build();
  Handle handle = openHandle(zip);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].what);
    TZipItem item;
    ASSERT_EQ(getItem(handle.get(), i, item), resultOk);
    EXPECT_EQ(item.writeTime, cases[i].write);
    EXPECT_EQ(item.accessTime, cases[i].access);
    EXPECT_EQ(item.creationTime, cases[i].creation);
    EXPECT_EQ(testItem(handle.get(), i), resultOk);
  }
}

#ifndef _WIN32
// Which time an entry gets, in New York: the NTFS block when it has one
// (exact, UTC, in either header), else the extended timestamp, else the
// DOS fields as the local time of their date, daylight saving included.
TEST(ItemTimes, NtfsThenExtendedTimestampThenLocalDosTime) {
  const TimeZone newYork("EST5EDT,M3.2.0,M11.1.0");
  const std::uint16_t winter = dosDate(2021, 1, 15), summer = dosDate(2021, 7, 15), noon = dosTime(12, 0, 0);
  const std::uint64_t winterNoon = fileTimeOfUnix(1610730000);  // 2021-01-15 17:00 UTC
  const std::uint64_t summerNoon = fileTimeOfUnix(1626364800);  // 2021-07-15 16:00 UTC
  constexpr std::int32_t w = 1000000000, a = 1100000000;
  constexpr std::uint64_t nw = 132000000000000000u, na = 132000000010000000u, nc = 131000000000000000u;
  auto ntfs = [](std::uint64_t write, std::uint64_t access, std::uint64_t creation) {
    std::string times(24, '\0');
    put64(times, 0, write);
    put64(times, 8, access);
    put64(times, 16, creation);
    return extraBlock(0x000A, std::string(4, '\0') + extraBlock(0x0001, times));
  };
  std::string shortNtfs = ntfs(nw, na, nc);
  put16(shortNtfs, 10, 16);  // attribute 1 holds 16 bytes: not the three times
  shortNtfs.resize(shortNtfs.size() - 8);
  put16(shortNtfs, 2, static_cast<std::uint32_t>(shortNtfs.size() - 4));
  struct Case {
    const char* what;
    std::uint16_t date;
    std::string localExtra, centralExtra;
    std::uint64_t write, access, creation;
  };
  const Case cases[] = {
      {"DOS in winter", winter, "", "", winterNoon, winterNoon, winterNoon},
      {"DOS in summer", summer, "", "", summerNoon, summerNoon, summerNoon},
      {"UT over DOS", winter, extendedTimestamp(3, {w, a}), "", fileTimeOfUnix(w), fileTimeOfUnix(a), winterNoon},
      {"NTFS over UT and DOS", winter, extendedTimestamp(3, {w, a}) + ntfs(nw, na, nc), "", nw, na, nc},
      {"NTFS in the central header", summer, "", ntfs(nw, na, nc), nw, na, nc},
      {"NTFS zero times keep the others", summer, ntfs(nw, 0, 0), "", nw, summerNoon, summerNoon},
      {"NTFS time past what Windows takes", summer, ntfs(1ull << 63, na, nc), "", summerNoon, na, nc},
      {"NTFS block too short", summer, shortNtfs, "", summerNoon, summerNoon, summerNoon},
  };
  ZipBuilder builder;
  for (const Case& c : cases) {
    Entry entry = fileEntry(c.what, "x");
    entry.date = c.date;
    entry.time = noon;
    entry.localExtra = c.localExtra;
    entry.centralExtra = c.centralExtra;
    builder.add(entry);
  }
  const Zip zip = builder.build();
  Handle handle = openHandle(zip);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].what);
    TZipItem item;
    ASSERT_EQ(getItem(handle.get(), i, item), resultOk);
    EXPECT_EQ(item.writeTime, cases[i].write);
    EXPECT_EQ(item.accessTime, cases[i].access);
    EXPECT_EQ(item.creationTime, cases[i].creation);
  }
}
#endif

TEST(ItemTimes, ScanningStopsAtTheEndOfTheExtraField) {
  // Extra fields cut at every length: the scan must stay inside them.
  const std::string full = extraBlock(0x7875, "abc") + extendedTimestamp(7, {11, 22, 33});
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> extra(full.begin(),
                                    full.begin() + static_cast<std::ptrdiff_t>(length));
    TZipItem item;
    item.writeTime = item.accessTime = item.creationTime = 5;
    applyExtendedTimestamp(extra.data(), static_cast<std::uint32_t>(extra.size()), item);
    const std::size_t valuesStart = 7 + 5;
    EXPECT_EQ(item.writeTime, length >= valuesStart + 4 ? fileTimeOfUnix(11) : 5u);
    EXPECT_EQ(item.accessTime, length >= valuesStart + 8 ? fileTimeOfUnix(22) : 5u);
    EXPECT_EQ(item.creationTime, length >= valuesStart + 12 ? fileTimeOfUnix(33) : 5u);
  }
}

// --- findItem --------------------------------------------------------------

TEST(FindItem, MatchesExactlyOrIgnoringAsciiCase) {
  const Zip zip =
      ZipBuilder().add("Docs/", "").add("Docs/ReadMe.TXT", "r").add("setup.exe", "s").build();
  struct Case {
    std::string name;
    bool ignoreCase;
    ZipResult expected;
    std::int32_t index;
  };
  const Case cases[] = {
      {"Docs/ReadMe.TXT", false, resultOk, 1},
      {"docs/readme.txt", true, resultOk, 1},
      {"docs/readme.txt", false, resultNotFound, -1},
      {"SETUP.EXE", true, resultOk, 2},
      {"Docs/", false, resultOk, 0},
      {"Docs", true, resultNotFound, -1},
      {"missing", true, resultNotFound, -1},
      {"", true, resultNotFound, -1},
      {std::string(256, 's'), true, resultNotFound, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.name.substr(0, 30) << (c.ignoreCase ? " ignoring case" : ""));
    Handle handle = openHandle(zip);
    std::int32_t index = 77;
    TZipItem item = garbageItem();
    EXPECT_EQ(findItem(handle.get(), c.name.c_str(), c.ignoreCase, &index, &item), c.expected);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(item.index, c.index);
    if (c.expected == resultOk) {
      TZipItem direct;
      ASSERT_EQ(getItem(handle.get(), c.index, direct), resultOk);
      expectSameItem(item, direct);
    } else {
      TZipItem zero;
      zero.index = -1;
      expectSameItem(item, zero);
    }
  }
}

TEST(FindItem, IndexAndRecordAreOptional) {
  const Zip zip = threeFiles();
  Handle handle = openHandle(zip);
  EXPECT_EQ(findItem(handle.get(), "three.txt", false, nullptr, nullptr), resultOk);
  std::int32_t index = -5;
  EXPECT_EQ(findItem(handle.get(), "dir/two.txt", false, &index, nullptr), resultOk);
  EXPECT_EQ(index, 1);
  TZipItem item;
  EXPECT_EQ(findItem(handle.get(), "one.txt", false, nullptr, &item), resultOk);
  EXPECT_EQ(item.index, 0);
  EXPECT_EQ(findItem(handle.get(), "nope", false, nullptr, nullptr), resultNotFound);
  EXPECT_EQ(findItem(handle.get(), nullptr, false, &index, &item), resultBadArguments);
}

TEST(FindItem, ComparesConvertedNames) {
  Entry utf8Named = fileEntry(
      "\xC3\xBC"
      "ber.txt",
      "u");
  utf8Named.flags = zipFlagUtf8Name;
  const Zip zip = ZipBuilder()
                      .add(
                          "\x81"
                          "ber.txt",
                          "o")
                      .add(utf8Named)
                      .build();
  // u umlaut in code page 437, and in UTF-8.
  const std::string fromOem = platform::cp437ToUtf8("\x81" "ber.txt");
  ASSERT_EQ(fromOem, "\xC3\xBC" "ber.txt");

  Handle handle = openHandle(zip);
  std::int32_t index = -5;
  EXPECT_EQ(findItem(handle.get(), fromOem.c_str(), false, &index, nullptr), resultOk);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(nameOf(handle.get(), 1), fromOem);
}

// --- testItem --------------------------------------------------------------

TEST(TestItem, ReadsEachEntryToItsEndAndChecksIt) {
  const std::string data = "data that the test reads back and checks";
  std::string flipped = data;
  flipped[3] ^= 1;
  const std::string deflated = deflateRaw(data);

  struct Case {
    const char* what;
    Entry entry;
    ZipResult expected;
  };
  std::vector<Case> cases;
  cases.push_back({"stored", fileEntry("e", data), resultOk});
  cases.push_back({"deflated", fileEntry("e", noise(70000), 8), resultOk});
  cases.push_back({"empty", fileEntry("e", ""), resultOk});
  cases.push_back({"folder", folderEntry("dir/"), resultOk});
  Entry entry = folderEntry("odd/");
  entry.data = data;
  entry.storedBytes = flipped;
  cases.push_back({"folder: its bytes are never read", entry, resultOk});
  entry = fileEntry("e", data);
  entry.storedBytes = flipped;
  cases.push_back({"stored byte changed", entry, resultCorrupt});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = deflateRaw(flipped);
  cases.push_back({"deflated byte changed", entry, resultCorrupt});
  entry = fileEntry("e", data);
  entry.storedBytes = data.substr(0, 20);
  cases.push_back({"stored data ends early", entry, resultCorrupt});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = deflateRaw(data.substr(0, 20));
  cases.push_back({"deflate stream ends early", entry, resultCorrupt});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = deflated.substr(0, deflated.size() - 3);
  cases.push_back({"deflated bytes cut", entry, resultCorrupt});
  entry = fileEntry("e", data, 8);
  entry.storedBytes = std::string("\x07", 1) + deflated.substr(1);
  cases.push_back({"invalid deflate block", entry, resultCorrupt});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Zip zip = ZipBuilder().add(c.entry).add("next", "fine").build();
    Handle handle = openHandle(zip);
    EXPECT_EQ(testItem(handle.get(), 0), c.expected);
    // A failure leaves nothing open and the next entry readable.
    EXPECT_EQ(testItem(handle.get(), 1), resultOk);
    EXPECT_EQ(testItem(handle.get(), 0), c.expected);
  }
}

TEST(TestItem, RefusesIndexesOutOfRange) {
  const Zip zip = threeFiles();
  Handle handle = openHandle(zip);
  for (std::int32_t index : {-1, -2, 3, INT_MAX}) {
    EXPECT_EQ(testItem(handle.get(), index), resultBadArguments) << index;
    EXPECT_EQ(unzipItem(handle.get(), index, unwritable), resultBadArguments) << index;
  }
  EXPECT_EQ(unzipItem(handle.get(), 0, nullptr), resultBadArguments);
}

TEST(ArchiveHandles, ShareNothingAndNeverWriteTheBlock) {
  const Zip zip = threeFiles();
  const std::string before = zip.bytes;
  Handle first = openHandle(zip);
  Handle second = openHandle(zip);
  EXPECT_EQ(nameOf(first.get(), 2), "three.txt");
  EXPECT_EQ(nameOf(second.get(), 0), "one.txt");
  EXPECT_EQ(testItem(first.get(), 1), resultOk);
  EXPECT_EQ(nameOf(second.get(), 1), "dir/two.txt");
  std::int32_t index = -1;
  EXPECT_EQ(findItem(first.get(), "ONE.TXT", true, &index, nullptr), resultOk);
  EXPECT_EQ(testItem(second.get(), 2), resultOk);
  EXPECT_EQ(closeArchive(first.release()), resultOk);
  EXPECT_EQ(nameOf(second.get(), 2), "three.txt");
  EXPECT_TRUE(zip.bytes == before);
}
