// The reader over a memory block: the cursor, the end record search, walking
// and locating entries, the local header check and the delivery of an
// entry's bytes with its CRC-32 verdict.
#include "archive/zip_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;

namespace {

std::unique_ptr<TZipReader> openReader(const Zip& zip) {
  return TZipReader::open(std::make_unique<TMemoryFile>(zip.data(), zip.size()));
}

std::string currentName(TZipReader& reader) {
  char buffer[512];
  TZipEntryInfo info;
  if (reader.entryRecord(&info, buffer, sizeof buffer) != zipOk) return "<unreadable>";
  return std::string(buffer, info.nameLength);
}

struct ReadOutcome {
  std::string bytes;
  EntryReadStatus lastStatus = EntryReadStatus::ok;  // what ended the reading
  int calls = 0;
};

ReadOutcome readToEnd(TZipReader& reader, std::uint32_t chunk) {
  ReadOutcome outcome;
  std::vector<char> buffer(chunk);
  for (;;) {
    const EntryRead read = reader.readEntry(buffer.data(), chunk);
    ++outcome.calls;
    if (read.status != EntryReadStatus::ok || read.count == 0) {
      EXPECT_EQ(read.count, 0u);
      outcome.lastStatus = read.status;
      return outcome;
    }
    EXPECT_LE(read.count, chunk);
    outcome.bytes.append(buffer.data(), read.count);
  }
}

// The count of a read that must succeed; a failure shows as a mismatch.
std::int64_t countOf(const EntryRead& read) {
  return read.status == EntryReadStatus::ok ? read.count : -1 - static_cast<int>(read.status);
}

bool sameRecord(const TZipEntryInfo& a, const TZipEntryInfo& b) {
  return a.versionMadeBy == b.versionMadeBy && a.versionNeeded == b.versionNeeded &&
         a.flags == b.flags && a.method == b.method && a.dosDateTime == b.dosDateTime &&
         a.crc == b.crc && a.compressedSize == b.compressedSize &&
         a.uncompressedSize == b.uncompressedSize && a.nameLength == b.nameLength &&
         a.extraLength == b.extraLength && a.commentLength == b.commentLength &&
         a.diskNumberStart == b.diskNumberStart && a.internalAttributes == b.internalAttributes &&
         a.externalAttributes == b.externalAttributes;
}

Zip threeEntries() {
  Entry second = fileEntry("bb", "second entry", 8);
  second.centralExtra = extraBlock(0x7875, std::string("\x01\x04\xe8\x03\x00\x00", 6));
  second.comment = "a comment the walk must step over";
  return ZipBuilder().add("a", "first").add(second).add("ccc", std::string(3000, 'c'), 8).build();
}

}  // namespace

// --- TMemoryFile and the field readers -------------------------------------

TEST(MemoryFile, ReadCopiesWhatTheBlockHoldsAndCountsWholeItems) {
  const char block[] = "0123456789";
  TMemoryFile file(block, 10);
  char out[16];
  std::memset(out, '-', sizeof out);

  EXPECT_EQ(file.read(out, 4, 2), 2u);
  EXPECT_EQ(std::string(out, 8), "01234567");
  EXPECT_EQ(file.tell(), 8u);

  // Two bytes remain: they are copied, but they are no whole 4-byte item.
  std::memset(out, '-', sizeof out);
  EXPECT_EQ(file.read(out, 4, 1), 0u);
  EXPECT_EQ(std::string(out, 3), "89-");
  EXPECT_EQ(file.tell(), 10u);

  EXPECT_EQ(file.read(out, 1, 1), 0u);
  file.seek(1000, SeekOrigin::start);
  EXPECT_EQ(file.read(out, 1, 1), 0u);
  EXPECT_EQ(file.tell(), 1000u);
}

TEST(MemoryFile, SeekOrigins) {
  struct Case {
    SeekOrigin origin;
    std::uint32_t offset;
    std::uint32_t expected;
  };
  // The cursor starts at 5 in a block of 10 bytes.
  const Case cases[] = {
      {SeekOrigin::start, 3, 3},
      {SeekOrigin::current, 2, 7},
      {SeekOrigin::current, 0xFFFFFFFFu, 4},  // positions wrap modulo 2^32
      {SeekOrigin::end, 0xFFFFFFFEu, 8},
      {SeekOrigin::end, 5, 15},  // beyond the end is allowed
  };
  const char block[10] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << static_cast<int>(c.origin) << " offset " << c.offset);
    TMemoryFile file(block, sizeof block);
    file.seek(5, SeekOrigin::start);
    file.seek(c.offset, c.origin);
    EXPECT_EQ(file.tell(), c.expected);
  }
}

TEST(FieldReaders, LittleEndianAndZeroOnShortRead) {
  const unsigned char block[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  TMemoryFile file(block, sizeof block);
  std::uint32_t value = 0;
  EXPECT_EQ(readUInt32(file, value), zipOk);
  EXPECT_EQ(value, 0x78563412u);
  EXPECT_EQ(readUInt16(file, value), zipOk);
  EXPECT_EQ(value, 0xBC9Au);

  // One byte left.
  value = 77;
  EXPECT_EQ(readUInt16(file, value), zipIoError);
  EXPECT_EQ(value, 0u);
  file.seek(6, SeekOrigin::start);
  value = 77;
  EXPECT_EQ(readUInt32(file, value), zipIoError);
  EXPECT_EQ(value, 0u);
  file.seek(6, SeekOrigin::start);
  EXPECT_EQ(readByte(file, value), zipOk);
  EXPECT_EQ(value, 0xDEu);
  value = 77;
  EXPECT_EQ(readByte(file, value), zipIoError);
  EXPECT_EQ(value, 0u);
}

// --- Finding the end record ------------------------------------------------

// The search steps back in windows of 1028 bytes overlapping by 4. Behind a
// stub long enough that no window is cut short, every comment length up to
// past the third window puts the signature across or at the edge of a
// window somewhere; the longest comment puts it exactly 65535 bytes before
// the end of the block.
TEST(FindEndRecord, FindsTheRecordWhereverTheCommentPutsIt) {
  const std::string stub(8192, 's');
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 3200; ++length) lengths.push_back(length);
  lengths.push_back(65513);
  for (std::size_t commentLength : lengths) {
    const Zip zip =
        ZipBuilder().prefix(stub).add("x", "data").comment(std::string(commentLength, 'c')).build();
    TMemoryFile file(zip.data(), zip.size());
    ASSERT_EQ(findEndRecord(file), zip.endRecord) << "comment length " << commentLength;
  }
  for (std::size_t commentLength : {0, 1006, 1007, 65513}) {
    SCOPED_TRACE(testing::Message() << "comment length " << commentLength);
    const Zip zip =
        ZipBuilder().prefix(stub).add("x", "data").comment(std::string(commentLength, 'c')).build();
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->bytesBefore, stub.size());
    EXPECT_EQ(currentName(*reader), "x");
  }
}

TEST(FindEndRecord, LooksBackNoFurtherThan65535Bytes) {
  Zip zip = ZipBuilder().prefix("stub").add("x", "data").comment(std::string(65513, 'c')).build();
  zip.bytes += '!';  // the signature now starts 65536 bytes before the end
  TMemoryFile file(zip.data(), zip.size());
  EXPECT_EQ(findEndRecord(file), 0u);
  EXPECT_FALSE(openReader(zip));
}

TEST(FindEndRecord, TakesTheHighestSignature) {
  const std::string fake = "xx" + std::string("PK\x05\x06", 4) + "yy";
  const Zip zip = ZipBuilder().add("x", "data").comment(fake).build();
  TMemoryFile file(zip.data(), zip.size());
  EXPECT_EQ(findEndRecord(file), zip.endRecord + endrec::fixedSize + 2);
}

TEST(FindEndRecord, SmallBlocksAndASignatureAtPositionZero) {
  struct Case {
    std::string block;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"", 0},
      {std::string("PK\x05\x06", 4), 0},  // too short to be searched
      {std::string("xPK\x05\x06", 5), 1},
      {std::string("PK\x05\x06zzzzzz", 10), 0},  // position 0 counts as not found
      {std::string("PK\x05\x06PK\x05\x06zz", 10), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block of " << c.block.size() << " bytes");
    TMemoryFile file(c.block.data(), static_cast<std::uint32_t>(c.block.size()));
    EXPECT_EQ(findEndRecord(file), c.expected);
  }
}

// --- Opening ---------------------------------------------------------------

TEST(ReaderOpen, RefusesBlocksThatAreNoUsableArchive) {
  struct Case {
    const char* what;
    std::function<void(Zip&)> damage;
  };
  const Case cases[] = {
      {"not a zip at all", [](Zip& z) { z.bytes = std::string(300, 'z'); }},
      {"number of this disk", [](Zip& z) { put16(z.bytes, z.endRecord + endrec::thisDisk, 1); }},
      {"disk of the central directory",
       [](Zip& z) { put16(z.bytes, z.endRecord + endrec::centralDirDisk, 1); }},
      {"entry counts differ",
       [](Zip& z) { put16(z.bytes, z.endRecord + endrec::totalEntries, 3); }},
      {"central directory ends after the end record",
       [](Zip& z) {
         put32(z.bytes, z.endRecord + endrec::centralDirSize,
               get32(z.bytes, z.endRecord + endrec::centralDirSize) + 1);
       }},
      {"central directory offset past the end record",
       [](Zip& z) { put32(z.bytes, z.endRecord + endrec::centralDirOffset, 0x00100000); }},
      {"end record cut short", [](Zip& z) { z.bytes.resize(z.bytes.size() - 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zip zip = ZipBuilder().add("a", "alpha").add("b", "beta").build();
    ASSERT_TRUE(openReader(zip));
    c.damage(zip);
    EXPECT_FALSE(openReader(zip));
  }
}

TEST(ReaderOpen, AnEmptyArchiveNeedsSomethingInFrontOfIt) {
  const Zip bare = ZipBuilder().build();
  ASSERT_EQ(bare.size(), endrec::fixedSize);
  EXPECT_FALSE(openReader(bare));

  const Zip stubbed = ZipBuilder().prefix("MZ").build();
  auto reader = openReader(stubbed);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entryCount, 0u);
  EXPECT_EQ(reader->bytesBefore, 2u);
  EXPECT_FALSE(reader->entryValid);
  EXPECT_EQ(reader->nextEntry(), zipEndOfList);
}

TEST(ReaderOpen, AnUnwalkableCentralDirectoryStillOpens) {
  Zip zip = threeEntries();
  put32(zip.bytes, zip.centralRecord[0], 0x12345678);
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entryCount, 3u);
  EXPECT_FALSE(reader->entryValid);
  EXPECT_EQ(reader->nextEntry(), zipEndOfList);
  EXPECT_EQ(reader->firstEntry(), zipBadArchive);
}

// Offsets count from the archive's own start, and bytesBefore bridges the
// gap to the block. Self-extractors adjusted by "zip -A" count from the
// block's start instead (bytesBefore 0); offsets shifted below zero wrap,
// the last shift so far that the central directory's offset wraps too.
TEST(ReaderOpen, OffsetsAreRelativeToTheArchiveAndWrap) {
  const std::string stub(0x300, 's');
  const auto build = [&] {
    return ZipBuilder()
        .prefix(stub)
        .add("one.txt", "first entry")
        .add("two.txt", std::string(5000, 'z'), 8)
        .build();
  };
  const std::uint32_t centralDirOffset = build().centralDirStart - 0x300;
  for (std::uint32_t shift : {0u, 0x100u, 0x300u, 0xFFFFFFC0u, 0u - (centralDirOffset + 1)}) {
    SCOPED_TRACE(testing::Message() << "offsets shifted by " << shift);
    Zip zip = build();
    const std::size_t cdOffsetField = zip.endRecord + endrec::centralDirOffset;
    put32(zip.bytes, cdOffsetField, get32(zip.bytes, cdOffsetField) + shift);
    for (std::uint32_t record : zip.centralRecord) {
      const std::size_t field = record + central::localOffset;
      put32(zip.bytes, field, get32(zip.bytes, field) + shift);
    }
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->bytesBefore, static_cast<std::uint32_t>(stub.size() - shift));
    ASSERT_EQ(reader->openEntry(), zipOk);
    EXPECT_EQ(readToEnd(*reader, 4096).bytes, "first entry");
    EXPECT_EQ(reader->closeEntry(), zipOk);
    ASSERT_EQ(reader->nextEntry(), zipOk);
    ASSERT_EQ(reader->openEntry(), zipOk);
    EXPECT_EQ(readToEnd(*reader, 4096).bytes, std::string(5000, 'z'));
    EXPECT_EQ(reader->closeEntry(), zipOk);
  }
}

// --- Walking ---------------------------------------------------------------

TEST(ReaderWalk, VisitsEveryRecordAndStopsOnTheLast) {
  const Zip zip = threeEntries();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entryCount, 3u);

  const char* const names[] = {"a", "bb", "ccc"};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (i > 0) {
      ASSERT_EQ(reader->nextEntry(), zipOk);
    }
    EXPECT_TRUE(reader->entryValid);
    EXPECT_EQ(reader->entryNumber, i);
    EXPECT_EQ(reader->entryRecordPos, zip.centralRecord[i] - zip.archiveStart);
    EXPECT_EQ(reader->entryLocalOffset, zip.localHeader[i] - zip.archiveStart);
    EXPECT_EQ(currentName(*reader), names[i]);
  }
  EXPECT_EQ(reader->entry.method, 8u);
  EXPECT_EQ(reader->entry.uncompressedSize, 3000u);

  EXPECT_EQ(reader->nextEntry(), zipEndOfList);
  EXPECT_TRUE(reader->entryValid);
  EXPECT_EQ(reader->entryNumber, 2u);
  EXPECT_EQ(currentName(*reader), "ccc");

  EXPECT_EQ(reader->firstEntry(), zipOk);
  EXPECT_EQ(reader->entryNumber, 0u);
  EXPECT_EQ(currentName(*reader), "a");
}

TEST(ReaderWalk, ADamagedRecordEndsTheWalkUntilItRestarts) {
  struct Case {
    const char* what;
    int expected;
    std::function<void(Zip&)> damage;
  };
  const Case cases[] = {
      {"signature of the second record", zipBadArchive,
       [](Zip& z) { put32(z.bytes, z.centralRecord[1], 0x02014b51); }},
      // The first record claims a comment so long that the next lies beyond
      // the block.
      {"second record beyond the block", zipIoError,
       [](Zip& z) { put16(z.bytes, z.centralRecord[0] + central::commentLength, 0xFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zip zip = threeEntries();
    c.damage(zip);
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    const TZipEntryInfo first = reader->entry;
    const std::uint32_t firstLocal = reader->entryLocalOffset;

    EXPECT_EQ(reader->nextEntry(), c.expected);
    EXPECT_FALSE(reader->entryValid);
    EXPECT_TRUE(sameRecord(reader->entry, first));
    EXPECT_EQ(reader->entryLocalOffset, firstLocal);
    EXPECT_EQ(reader->nextEntry(), zipEndOfList);
    EXPECT_EQ(reader->openEntry(), zipBadParameter);

    EXPECT_EQ(reader->firstEntry(), zipOk);
    EXPECT_EQ(currentName(*reader), "a");
  }
}

TEST(ReaderWalk, EntryRecordFillsTheNameBufferAndLeavesTheCursor) {
  const Zip zip = ZipBuilder().add("abcd", "x").add("second", "y").build();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);

  struct Case {
    std::uint32_t bufferSize;
    std::string expected;  // the buffer's bytes up to the sentinel
  };
  // A name that does not fit gets no terminating zero.
  const Case cases[] = {
      {8, std::string("abcd\0###", 8)},
      {5, std::string("abcd\0", 5)},
      {4, "abcd"},
      {2, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "buffer of " << c.bufferSize);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    TZipEntryInfo info;
    ASSERT_EQ(reader->entryRecord(&info, buffer, c.bufferSize), zipOk);
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
    EXPECT_EQ(buffer[c.bufferSize], '#');
    EXPECT_EQ(info.nameLength, 4u);
  }
  EXPECT_EQ(reader->entryRecord(nullptr, nullptr, 0), zipOk);
  EXPECT_EQ(reader->entryNumber, 0u);
  ASSERT_EQ(reader->nextEntry(), zipOk);
  EXPECT_EQ(currentName(*reader), "second");
}

TEST(ReaderWalk, ANameRunningPastTheBlockCannotBeRead) {
  Zip zip = ZipBuilder().add("n", "x").build();
  put16(zip.bytes, zip.centralRecord[0] + central::nameLength, 300);
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  char buffer[256];
  EXPECT_EQ(reader->entryRecord(nullptr, buffer, sizeof buffer), zipIoError);
  // Without a name buffer the fixed part alone is read.
  TZipEntryInfo info;
  EXPECT_EQ(reader->entryRecord(&info, nullptr, 0), zipOk);
  EXPECT_EQ(info.nameLength, 300u);
}

// --- Locating --------------------------------------------------------------

TEST(CompareNames, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    NameCase nameCase;
    bool equal;
  };
  const NameCase exact = NameCase::exact, fold = NameCase::foldAscii;
  const Case cases[] = {
      {"readme.txt", "readme.txt", exact, true},
      {"readme.txt", "README.TXT", exact, false},
      {"readme.txt", "README.TXT", fold, true},
      {"a[b", "A{B", fold, false},  // [ and { are no letters
      {"@", "`", fold, false},
      {"\xE9", "\xC9", fold, false},  // bytes from 0x80 up never fold
      {"caf\xC3\xA9", "CAF\xC3\x89", fold, false},
      {"abc", "ab", fold, false},
      {"", "", exact, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " / " << c.b << " mode " << static_cast<int>(c.nameCase));
    EXPECT_EQ(compareNames(c.a, c.b, c.nameCase) == 0, c.equal);
  }
}

TEST(ReaderLocate, FindsConvertedNames) {
  Entry utf8Named = fileEntry("na\xC3\xAFve.txt", "u");
  utf8Named.flags = zipFlagUtf8Name;
  const std::string longName(255, 'b');
  const std::string tooLongName(300, 'a');
  const Zip zip = ZipBuilder()
                      .add("README.TXT", "r")
                      .add("docs/Guide.txt", "g")
                      .add("caf\x82.txt", "c")  // code page 437: e acute
                      .add(utf8Named)
                      .add(longName, "l")
                      .add(tooLongName, "t")
                      .build();

  const std::string oemName = platform::cp437ToUtf8("caf\x82.txt");
  const std::string oemUpper = platform::cp437ToUtf8("CAF\x90.TXT");  // E acute
  const std::string utf8Name = "na\xC3\xAFve.txt";

  struct Case {
    std::string name;
    NameCase nameCase;
    int expectedStatus;
    std::uint32_t expectedIndex;
  };
  const NameCase exact = NameCase::exact, fold = NameCase::foldAscii;
  const Case cases[] = {
      {"README.TXT", exact, zipOk, 0},
      {"readme.txt", fold, zipOk, 0},
      {"readme.txt", exact, zipEndOfList, 0},
      {"DOCS/GUIDE.TXT", fold, zipOk, 1},
      {"docs\\guide.txt", fold, zipEndOfList, 0},  // separators compare as stored
      {oemName, exact, zipOk, 2},
      {"caf\x82.txt", exact, zipEndOfList, 0},  // stored bytes are not what is compared
      {oemUpper, fold, zipEndOfList, 0},        // accented letters never fold
      {utf8Name, exact, zipOk, 3},
      {longName, exact, zipOk, 4},
      {std::string(255, 'a'), fold, zipEndOfList, 0},  // stored names of 256+ never match
      {std::string(256, 'b'), exact, zipBadParameter, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name " << c.name.substr(0, 40) << " mode " << static_cast<int>(c.nameCase));
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->locate(c.name.c_str(), c.nameCase), c.expectedStatus);
    EXPECT_EQ(reader->entryNumber, c.expectedIndex);
    EXPECT_TRUE(reader->entryValid);
  }
}

TEST(ReaderLocate, AFailedSearchRestoresTheCurrentEntry) {
  struct Case {
    const char* what;
    int expected;
    std::function<void(Zip&)> damage;
  };
  const Case cases[] = {
      {"walk ends at the last entry", zipEndOfList, [](Zip&) {}},
      {"walk ends at a damaged record", zipBadArchive,
       [](Zip& z) { put32(z.bytes, z.centralRecord[2], 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zip zip = threeEntries();
    c.damage(zip);
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->nextEntry(), zipOk);
    const TZipEntryInfo before = reader->entry;
    const std::uint32_t recordPos = reader->entryRecordPos;
    const std::uint32_t localOffset = reader->entryLocalOffset;

    EXPECT_EQ(reader->locate("missing", NameCase::foldAscii), c.expected);
    EXPECT_EQ(reader->entryNumber, 1u);
    EXPECT_EQ(reader->entryRecordPos, recordPos);
    EXPECT_EQ(reader->entryLocalOffset, localOffset);
    EXPECT_TRUE(reader->entryValid);
    EXPECT_TRUE(sameRecord(reader->entry, before));
    EXPECT_EQ(currentName(*reader), "bb");
    // The walk goes on from there.
    EXPECT_EQ(reader->locate("a", NameCase::exact), zipOk);
    EXPECT_EQ(reader->entryNumber, 0u);
  }
}

TEST(ReaderLocate, SearchesFromTheFirstEntryWhateverTheCursor) {
  // A walk stopped by a damaged record leaves no valid current entry; the
  // entries before the damage can still be found.
  Zip zip = threeEntries();
  put32(zip.bytes, zip.centralRecord[2], 0);
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->nextEntry(), zipOk);
  EXPECT_NE(reader->nextEntry(), zipOk);
  ASSERT_FALSE(reader->entryValid);
  EXPECT_EQ(reader->locate("a", NameCase::exact), zipOk);
  EXPECT_EQ(reader->entryNumber, 0u);
  EXPECT_TRUE(reader->entryValid);

  // With the first record damaged nothing can be found.
  Zip firstDamaged = threeEntries();
  put32(firstDamaged.bytes, firstDamaged.centralRecord[0], 0);
  auto other = openReader(firstDamaged);
  ASSERT_TRUE(other);
  EXPECT_NE(other->locate("a", NameCase::exact), zipOk);
  EXPECT_FALSE(other->entryValid);
  EXPECT_EQ(other->locate(nullptr, NameCase::exact), zipBadParameter);
}

TEST(ReaderWalk, AnArchiveCountingNoEntriesHasNone) {
  // The end record says 0 while a readable central record lies where the
  // directory starts: the count decides.
  Zip zip = threeEntries();
  put16(zip.bytes, zip.endRecord + endrec::entriesOnDisk, 0);
  put16(zip.bytes, zip.endRecord + endrec::totalEntries, 0);
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->entryValid);
  EXPECT_EQ(reader->firstEntry(), zipEndOfList);
  EXPECT_EQ(reader->nextEntry(), zipEndOfList);
  EXPECT_EQ(reader->locate("a", NameCase::exact), zipEndOfList);
}

// --- The local header ------------------------------------------------------

TEST(LocalHeader, AgreesWithTheCentralRecordOrIsRefused) {
  struct Case {
    const char* what;
    int expected;
    std::function<void(Zip&)> damage;
  };
  // Entry 1 is the one checked: stored, with a local extra field.
  auto localField = [](Zip& z, std::size_t field) { return z.localHeader[1] + field; };
  auto centralField = [](Zip& z, std::size_t field) { return z.centralRecord[1] + field; };
  const Case cases[] = {
      {"intact", zipOk, [](Zip&) {}},
      {"signature", zipBadArchive,
       [=](Zip& z) { put32(z.bytes, localField(z, local::signature), 0); }},
      {"local method differs", zipBadArchive,
       [=](Zip& z) { put16(z.bytes, localField(z, local::method), 8); }},
      {"method 12 in both", zipBadArchive,
       [=](Zip& z) {
         put16(z.bytes, localField(z, local::method), 12);
         put16(z.bytes, centralField(z, central::method), 12);
       }},
      {"crc", zipBadArchive,
       [=](Zip& z) {
         put32(z.bytes, localField(z, local::crc), 1 + get32(z.bytes, localField(z, local::crc)));
       }},
      {"compressed size", zipBadArchive,
       [=](Zip& z) { put32(z.bytes, localField(z, local::compressedSize), 1); }},
      {"uncompressed size", zipBadArchive,
       [=](Zip& z) { put32(z.bytes, localField(z, local::uncompressedSize), 1); }},
      {"zeros under flag bit 3", zipOk,
       [=](Zip& z) {
         put16(z.bytes, localField(z, local::flags), zipFlagDataDescriptor);
         put32(z.bytes, localField(z, local::crc), 0);
         put32(z.bytes, localField(z, local::compressedSize), 0);
         put32(z.bytes, localField(z, local::uncompressedSize), 0);
       }},
      {"zeros without flag bit 3", zipBadArchive,
       [=](Zip& z) {
         put32(z.bytes, localField(z, local::crc), 0);
         put32(z.bytes, localField(z, local::compressedSize), 0);
         put32(z.bytes, localField(z, local::uncompressedSize), 0);
       }},
      {"name length", zipBadArchive,
       [=](Zip& z) { put16(z.bytes, localField(z, local::nameLength), 3); }},
      // Same length, other bytes: readers that go by the local headers
      // would extract another name.
      {"local name differs", zipBadArchive,
       [=](Zip& z) { z.bytes[localField(z, local::fixedSize)] = 'E'; }},
      {"local header beyond the block", zipIoError,
       [=](Zip& z) { put32(z.bytes, centralField(z, central::localOffset), 0x7FFFFF00); }},
      // The end record is no local header and is too short for one: the
      // read failure outranks the signature mismatch.
      {"local header cut by the end of the block", zipIoError,
       [=](Zip& z) {
         put32(z.bytes, centralField(z, central::localOffset), z.endRecord - z.archiveStart);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry withExtra = fileEntry("entry.txt", "some stored data");
    withExtra.localExtra = extendedTimestamp(1, {1000000000});
    Zip zip = ZipBuilder().prefix("stub!").add("first", "1").add(withExtra).build();
    c.damage(zip);
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->nextEntry(), zipOk);
    std::uint32_t headerVarSize = 99, extraOffset = 99, extraSize = 99;
    EXPECT_EQ(reader->checkLocalHeader(headerVarSize, extraOffset, extraSize), c.expected);
    if (c.expected == zipOk) {
      EXPECT_EQ(headerVarSize, 9u + 9u);
      EXPECT_EQ(extraOffset, zip.localHeader[1] - zip.archiveStart + local::fixedSize + 9);
      EXPECT_EQ(extraSize, 9u);
      EXPECT_EQ(reader->openEntry(), zipOk);
    } else {
      EXPECT_EQ(reader->openEntry(), zipBadArchive);
      EXPECT_FALSE(reader->activeEntry);
    }
  }
}

// Of entries whose local headers and data share bytes, each one reaching
// into the next in the block is refused: ten records pointing at one
// header would extract its data ten times over, and data running into the
// next header hides that entry inside another. What is left shares no
// byte, and a damaged size fails its own entry, not the good one after it.
TEST(LocalHeader, EntriesSharingBytesAreRefusedAndTheOthersNot) {
  struct Case {
    const char* what;
    std::function<void(Zip&)> damage;
    std::vector<int> expected;  // per entry
  };
  auto pointAt = [](Zip& z, int entry, int target) {
    put32(z.bytes, z.centralRecord[entry] + central::localOffset, z.localHeader[target] - z.archiveStart);
  };
  const Case cases[] = {
      {"intact", [](Zip&) {}, {zipOk, zipOk, zipOk, zipOk}},
      {"three records on one header",
       [=](Zip& z) {
         pointAt(z, 2, 0);
         pointAt(z, 3, 0);
       },
       {zipOverlappingEntry, zipOk, zipOverlappingEntry, zipOk}},
      {"data running into the next header",
       [](Zip& z) {
         // Under flag bit 3 only the central record holds the size.
         put16(z.bytes, z.localHeader[1] + local::flags, zipFlagDataDescriptor);
         put16(z.bytes, z.centralRecord[1] + central::flags, zipFlagDataDescriptor);
         put32(z.bytes, z.centralRecord[1] + central::compressedSize,
               get32(z.bytes, z.centralRecord[1] + central::compressedSize) + 1);
       },
       {zipOk, zipOverlappingEntry, zipOk, zipOk}},
      {"one entry's data spanning the rest",
       [](Zip& z) {
         put16(z.bytes, z.localHeader[0] + local::flags, zipFlagDataDescriptor);
         put16(z.bytes, z.centralRecord[0] + central::flags, zipFlagDataDescriptor);
         put32(z.bytes, z.centralRecord[0] + central::compressedSize, 0x7FFFFFFF);
       },
       {zipOverlappingEntry, zipOk, zipOk, zipOk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One name and one content for all, so that only the places differ.
    ZipBuilder builder;
    for (int i = 0; i < 4; ++i) builder.add("same", "same bytes");
    Zip zip = builder.prefix("stub").build();
    c.damage(zip);
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    std::vector<int> got;
    for (int status = reader->firstEntry(); status == zipOk; status = reader->nextEntry()) {
      std::uint32_t headerVarSize, extraOffset, extraSize;
      got.push_back(reader->checkLocalHeader(headerVarSize, extraOffset, extraSize));
      if (got.back() != zipOk) {
        EXPECT_EQ(reader->openEntry(), zipBadArchive);
      }
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(LocalHeader, ItsOwnExtraLengthPlacesTheData) {
  // Info-ZIP writes different extra fields in the local header and the
  // central record; the data starts after the local one.
  Entry entry = fileEntry("e", "payload", 8);
  entry.localExtra = extendedTimestamp(3, {1, 2}) + extraBlock(0x7875, "123456789");
  entry.centralExtra = extendedTimestamp(1, {1});
  const Zip zip = ZipBuilder().add(entry).build();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->openEntry(), zipOk);
  EXPECT_EQ(readToEnd(*reader, 100).bytes, "payload");
  EXPECT_EQ(reader->closeEntry(), zipOk);
}

// --- Reading ---------------------------------------------------------------

TEST(ReadEntry, DeliversStoredAndDeflatedDataInAnyPieceSize) {
  const std::string text = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i) + " of some text\n";
    return s;
  }();
  struct Case {
    const char* what;
    std::string data;
    std::uint16_t method;
  };
  // Noise does not shrink: 40000 deflated bytes need three fetches of input.
  const Case cases[] = {
      {"empty stored", "", 0},           {"empty deflated", "", 8},
      {"one byte stored", "x", 0},       {"one byte deflated", "x", 8},
      {"text stored", text, 0},          {"text deflated", text, 8},
      {"noise stored", noise(40000), 0}, {"noise deflated", noise(40000), 8},
  };
  for (const Case& c : cases) {
    const Zip zip =
        ZipBuilder().prefix("stub").add("other", "o").add("e", c.data, c.method).build();
    for (std::uint32_t chunk : {1u, 7u, 16384u, 1u << 20}) {
      if (chunk == 1 && c.data.size() > 50000) continue;
      SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << chunk);
      auto reader = openReader(zip);
      ASSERT_TRUE(reader);
      ASSERT_EQ(reader->nextEntry(), zipOk);
      ASSERT_EQ(reader->openEntry(), zipOk);
      const ReadOutcome outcome = readToEnd(*reader, chunk);
      EXPECT_EQ(outcome.lastStatus, EntryReadStatus::ok);
      EXPECT_TRUE(outcome.bytes == c.data) << "delivered " << outcome.bytes.size() << " bytes";
      EXPECT_EQ(countOf(reader->readEntry(nullptr, 0)), 0);
      EXPECT_EQ(reader->closeEntry(), zipOk);
    }
  }
}

TEST(ReadEntry, ABufferLargerThanTheEntryGetsExactlyItsBytes) {
  // The stored entry's compressed bytes go on past its size: the next
  // entry's header must not leak into the output.
  Entry padded = fileEntry("padded", "0123456789");
  padded.storedBytes = "0123456789ABCDEF";
  const Zip zip = ZipBuilder().add("deflated", std::string(1000, 'q'), 8).add(padded).build();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  for (const std::string& expected : {std::string(1000, 'q'), std::string("0123456789")}) {
    SCOPED_TRACE(expected.substr(0, 10));
    ASSERT_EQ(reader->openEntry(), zipOk);
    std::string buffer(expected.size() + 100, '#');
    EXPECT_EQ(countOf(reader->readEntry(&buffer[0], static_cast<std::uint32_t>(buffer.size()))),
              static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(buffer.substr(0, expected.size()), expected);
    EXPECT_EQ(buffer.substr(expected.size()), std::string(100, '#'));
    EXPECT_EQ(countOf(reader->readEntry(&buffer[0], static_cast<std::uint32_t>(buffer.size()))), 0);
    EXPECT_EQ(reader->closeEntry(), zipOk);
    reader->nextEntry();
  }
}

TEST(ReadEntry, TheCrcIsJudgedOnlyWhenEveryByteWasDelivered) {
  const std::string data = "the quick brown fox jumps over the lazy dog";
  std::string flipped = data;
  flipped[10] ^= 0x20;

  struct Case {
    const char* what;
    Entry entry;
    std::string delivered;
    int verdict;
  };
  Entry storedFlipped = fileEntry("e", data);
  storedFlipped.storedBytes = flipped;
  Entry deflatedFlipped = fileEntry("e", data, 8);
  deflatedFlipped.storedBytes = deflateRaw(flipped);
  Entry storedShort = fileEntry("e", data);
  storedShort.storedBytes = data.substr(0, 10);
  Entry deflatedShort = fileEntry("e", data, 8);
  deflatedShort.storedBytes = deflateRaw(data.substr(0, 10));
  Entry described = fileEntry("e", data, 8);
  described.dataDescriptor = true;

  const Case cases[] = {
      {"stored byte changed", storedFlipped, flipped, zipCrcMismatch},
      {"deflated byte changed", deflatedFlipped, flipped, zipCrcMismatch},
      {"stored data shorter than its size", storedShort, data.substr(0, 10), zipOk},
      {"deflate stream ends before the size", deflatedShort, data.substr(0, 10), zipOk},
      {"sizes and CRC in a data descriptor", described, data, zipOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Zip zip = ZipBuilder().add(c.entry).build();
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->openEntry(), zipOk);
    const ReadOutcome outcome = readToEnd(*reader, 16);
    EXPECT_EQ(outcome.lastStatus, EntryReadStatus::ok);
    EXPECT_EQ(outcome.bytes, c.delivered);
    EXPECT_EQ(reader->closeEntry(), c.verdict);
    EXPECT_FALSE(reader->activeEntry);
  }
}

TEST(ReadEntry, AnEntryClosedEarlyGetsNoVerdict) {
  Entry flipped = fileEntry("e", std::string(100, 'a'));
  flipped.storedBytes = std::string(99, 'a') + 'b';
  const Zip zip = ZipBuilder().add(flipped).build();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->openEntry(), zipOk);
  char buffer[50];
  EXPECT_EQ(countOf(reader->readEntry(buffer, sizeof buffer)), 50);
  EXPECT_EQ(reader->closeEntry(), zipOk);
}

TEST(ReadEntry, DamagedDataFailsTheRead) {
  const std::string data(20000, 'd');
  const std::string deflated = deflateRaw(data);
  struct Case {
    const char* what;
    Entry entry;
    EntryReadStatus expected;
  };
  Entry badBlockType = fileEntry("e", data, 8);
  badBlockType.storedBytes = deflated;
  (*badBlockType.storedBytes)[0] = 0x07;  // final block of the reserved type 3
  Entry truncated = fileEntry("e", data, 8);
  truncated.storedBytes = deflated.substr(0, deflated.size() / 2);
  const Case cases[] = {
      {"reserved block type", badBlockType, EntryReadStatus::badData},
      {"compressed bytes run out", truncated, EntryReadStatus::badData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Zip zip = ZipBuilder().add(c.entry).build();
    auto reader = openReader(zip);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->openEntry(), zipOk);
    const ReadOutcome outcome = readToEnd(*reader, 4096);
    EXPECT_EQ(outcome.lastStatus, c.expected);
    EXPECT_LT(outcome.bytes.size(), data.size());
    EXPECT_TRUE(reader->activeEntry) << "the entry stays open until it is closed";
    EXPECT_EQ(reader->closeEntry(), zipOk);
  }
}

TEST(ReadEntry, DataBeyondTheBlockIsAnIoError) {
  Zip zip = ZipBuilder().add("e", "short").build();
  put32(zip.bytes, zip.localHeader[0] + local::compressedSize, 100000);
  put32(zip.bytes, zip.localHeader[0] + local::uncompressedSize, 100000);
  put32(zip.bytes, zip.centralRecord[0] + central::compressedSize, 100000);
  put32(zip.bytes, zip.centralRecord[0] + central::uncompressedSize, 100000);
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->openEntry(), zipOk);
  char buffer[64];
  EXPECT_EQ(reader->readEntry(buffer, sizeof buffer).status, EntryReadStatus::readFailed);
  EXPECT_EQ(reader->closeEntry(), zipOk);
}

TEST(ReadEntry, CallsOutOfOrder) {
  const Zip zip = threeEntries();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  char buffer[8];
  EXPECT_EQ(reader->readEntry(buffer, sizeof buffer).status, EntryReadStatus::noEntryOpen);
  EXPECT_EQ(reader->closeEntry(), zipBadParameter);

  ASSERT_EQ(reader->openEntry(), zipOk);
  EXPECT_EQ(countOf(reader->readEntry(buffer, 0)), 0);
  EXPECT_EQ(countOf(reader->readEntry(buffer, 3)), 3);
  EXPECT_EQ(std::string(buffer, 3), "fir");
  // Opening another entry ends the first; the second starts from its start.
  ASSERT_EQ(reader->nextEntry(), zipOk);
  ASSERT_EQ(reader->openEntry(), zipOk);
  EXPECT_EQ(readToEnd(*reader, 5).bytes, "second entry");
  EXPECT_EQ(reader->closeEntry(), zipOk);
  EXPECT_EQ(reader->closeEntry(), zipBadParameter);

  // Closing the reader with an entry open is allowed.
  ASSERT_EQ(reader->openEntry(), zipOk);
  EXPECT_EQ(reader->close(), zipOk);
  EXPECT_FALSE(reader->activeEntry);
}

TEST(ReadEntry, ReadersOverOneBlockShareNothing) {
  const std::string big = noise(50000, 7);
  const Zip zip = ZipBuilder().add("one", big, 8).add("two", std::string(30000, 't')).build();
  const std::string before = zip.bytes;
  auto first = openReader(zip);
  auto second = openReader(zip);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(second->nextEntry(), zipOk);
  ASSERT_EQ(first->openEntry(), zipOk);
  ASSERT_EQ(second->openEntry(), zipOk);

  std::string a, b;
  std::vector<char> buffer(3000);
  for (;;) {
    const std::int64_t n = countOf(first->readEntry(buffer.data(), 3000));
    if (n > 0) a.append(buffer.data(), static_cast<std::size_t>(n));
    const std::int64_t m = countOf(second->readEntry(buffer.data(), 2000));
    if (m > 0) b.append(buffer.data(), static_cast<std::size_t>(m));
    ASSERT_GE(n, 0);
    ASSERT_GE(m, 0);
    if (n == 0 && m == 0) break;
  }
  EXPECT_TRUE(a == big);
  EXPECT_EQ(b, std::string(30000, 't'));
  EXPECT_EQ(first->closeEntry(), zipOk);
  EXPECT_EQ(second->closeEntry(), zipOk);
  EXPECT_TRUE(zip.bytes == before);
}
