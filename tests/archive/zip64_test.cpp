// Zip64: the end record and its locator, the extra field of central records
// and local headers, and counts past 65,535 through the archive handles.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "archive/zip_archive.h"
#include "archive/zip_reader.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;

namespace {

std::unique_ptr<TZipReader> openReader(const Zip& zip) {
  return TZipReader::open(std::make_unique<TMemoryFile>(zip.data(), zip.size()));
}

std::string readAll(TZipReader& reader) {
  std::string bytes;
  char buffer[700];
  for (;;) {
    const EntryRead read = reader.readEntry(buffer, sizeof buffer);
    if (read.status != EntryReadStatus::ok) return "<read failed>";
    if (read.count == 0) return bytes;
    bytes.append(buffer, read.count);
  }
}

// Stored and deflated entries with Zip64 extra fields (followed by another
// block, which must not be mistaken for theirs), behind a stub, with a Zip64
// end record: Python's zipfile and streaming writers give such archives.
Zip zip64Archive() {
  Entry stored = fileEntry("stored.txt", "kept as it is");
  stored.zip64 = true;
  stored.localExtra = extendedTimestamp(1, {1000000000});
  Entry deflated = fileEntry("dir/deflated.bin", std::string(20000, 'q') + noise(3000), 8);
  deflated.zip64 = true;
  deflated.centralExtra = extraBlock(0x7875, std::string("\x01\x04\xe8\x03\x00\x00", 6));
  return ZipBuilder()
      .prefix("MZ a stub in front")
      .add(stored)
      .add("plain", "no Zip64 here")
      .add(deflated)
      .zip64EndRecord()
      .build();
}

// Where the Zip64 block of the central record of entry `i` starts: first in
// its extra field.
std::size_t centralZip64Block(const Zip& z, std::size_t i) {
  return z.centralRecord[i] + central::fixedSize + get16(z.bytes, z.centralRecord[i] + central::nameLength);
}
std::size_t localZip64Block(const Zip& z, std::size_t i) {
  return z.localHeader[i] + local::fixedSize + get16(z.bytes, z.localHeader[i] + local::nameLength);
}

}  // namespace

TEST(Zip64, EndRecordAndExtraFieldsGiveCountsSizesAndOffsets) {
  const Zip zip = zip64Archive();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entryCount, 3u);
  EXPECT_EQ(reader->bytesBefore, zip.archiveStart);
  EXPECT_EQ(reader->centralDirOffset, zip.centralDirStart - zip.archiveStart);

  const std::string expected[] = {"kept as it is", "no Zip64 here", std::string(20000, 'q') + noise(3000)};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      ASSERT_EQ(reader->nextEntry(), zipOk);
    }
    ASSERT_TRUE(reader->entryValid);
    EXPECT_EQ(reader->entry.uncompressedSize, expected[i].size());
    EXPECT_EQ(reader->entryLocalOffset, zip.localHeader[i] - zip.archiveStart);
    ASSERT_EQ(reader->openEntry(), zipOk);
    EXPECT_EQ(readAll(*reader), expected[i]);
    EXPECT_EQ(reader->closeEntry(), zipOk);
  }
  EXPECT_EQ(reader->nextEntry(), zipEndOfList);

  // What the handles report: sizes, the extended timestamp found after the
  // Zip64 block of the local header, a clean test.
  ZipResult result;
  TZipArchive* handle = openArchive(zip.data(), zip.size(), result);
  ASSERT_NE(handle, nullptr);
  TZipItem item;
  ASSERT_EQ(getItem(handle, 0, item), resultOk);
  EXPECT_EQ(item.uncompressedSize, 13u);
  EXPECT_EQ(item.compressedSize, 13u);
  EXPECT_EQ(item.writeTime, 116444736000000000ull + 1000000000ull * 10000000ull);
  ASSERT_EQ(getItem(handle, 2, item), resultOk);
  EXPECT_EQ(item.name, "dir/deflated.bin");
  EXPECT_EQ(item.uncompressedSize, 23000u);
  EXPECT_LT(item.compressedSize, 23000u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(testItem(handle, i), resultOk) << i;
  closeArchive(handle);
}

// Writers that always add a Zip64 end record leave the 32-bit fields of the
// end record as they are; the directory still ends where the Zip64 record
// starts.
TEST(Zip64, AZip64EndRecordBesideOrdinaryFieldsPlacesTheDirectory) {
  Zip zip = zip64Archive();
  put16(zip.bytes, zip.endRecord + endrec::entriesOnDisk, 3);
  put16(zip.bytes, zip.endRecord + endrec::totalEntries, 3);
  put32(zip.bytes, zip.endRecord + endrec::centralDirSize, zip.zip64EndRecord - zip.centralDirStart);
  put32(zip.bytes, zip.endRecord + endrec::centralDirOffset, zip.centralDirStart - zip.archiveStart);
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->bytesBefore, zip.archiveStart);
  EXPECT_TRUE(reader->entryValid);
}

TEST(Zip64, DamagedRecordsAreRefusedWhereTheyAreRead) {
  enum Where { atOpen, atWalk, atLocalHeader, nowhere };
  struct Case {
    const char* what;
    Where refused;
    std::function<void(Zip&)> damage;
  };
  const Case cases[] = {
      {"intact", nowhere, [](Zip&) {}},
      {"locator signature", atOpen,
       [](Zip& z) { put32(z.bytes, z.zip64Locator + zip64locator::signature, 0x07064b51); }},
      {"locator names another disk", atOpen,
       [](Zip& z) { put32(z.bytes, z.zip64Locator + zip64locator::recordDisk, 1); }},
      {"two disks", atOpen, [](Zip& z) { put32(z.bytes, z.zip64Locator + zip64locator::totalDisks, 2); }},
      // The offset counts from the archive's start, not the block's; a wrong
      // one still finds the record right before the locator.
      {"locator offset wrong", nowhere,
       [](Zip& z) { put64(z.bytes, z.zip64Locator + zip64locator::recordOffset, 12345); }},
      {"record signature", atOpen,
       [](Zip& z) { put32(z.bytes, z.zip64EndRecord + zip64end::signature, 0); }},
      {"record size claims extensible data", atOpen,
       [](Zip& z) { put64(z.bytes, z.zip64EndRecord + zip64end::recordSize, 60); }},
      {"record on another disk", atOpen,
       [](Zip& z) { put32(z.bytes, z.zip64EndRecord + zip64end::thisDisk, 1); }},
      {"entry counts differ", atOpen,
       [](Zip& z) { put64(z.bytes, z.zip64EndRecord + zip64end::entriesOnDisk, 2); }},
      {"more entries than the directory can hold", atOpen,
       [](Zip& z) {
         put64(z.bytes, z.zip64EndRecord + zip64end::entriesOnDisk, 0x100000000ull);
         put64(z.bytes, z.zip64EndRecord + zip64end::totalEntries, 0x100000000ull);
       }},
      {"directory runs past the record", atOpen,
       [](Zip& z) { put64(z.bytes, z.zip64EndRecord + zip64end::centralDirSize, 0x8000000000000000ull); }},
      {"directory offset past the record", atOpen,
       [](Zip& z) { put64(z.bytes, z.zip64EndRecord + zip64end::centralDirOffset, 0xFFFFFFFFFFFFull); }},
      {"central block not Zip64", atWalk, [](Zip& z) { put16(z.bytes, centralZip64Block(z, 0), 0x0002); }},
      {"central block lacks the offset", atWalk,
       [](Zip& z) { put16(z.bytes, centralZip64Block(z, 0) + 2, 16); }},
      {"central block runs past the extra field", atWalk,
       [](Zip& z) { put16(z.bytes, centralZip64Block(z, 0) + 2, 40); }},
      {"central offset above 4 GiB", atWalk,
       [](Zip& z) { put64(z.bytes, centralZip64Block(z, 0) + 4 + 16, 0x100000000ull); }},
      {"central size above 4 GiB", atWalk,
       [](Zip& z) { put64(z.bytes, centralZip64Block(z, 0) + 4, 0x100000010ull); }},
      {"local Zip64 size differs", atLocalHeader,
       [](Zip& z) { put64(z.bytes, localZip64Block(z, 0) + 4, 14); }},
      {"local block not Zip64", atLocalHeader, [](Zip& z) { put16(z.bytes, localZip64Block(z, 0), 0x5455); }},
      {"local block too short", atLocalHeader, [](Zip& z) { put16(z.bytes, localZip64Block(z, 0) + 2, 8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zip zip = zip64Archive();
    c.damage(zip);
    auto reader = openReader(zip);
    if (c.refused == atOpen) {
      EXPECT_FALSE(reader);
      continue;
    }
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->entryCount, 3u);
    EXPECT_EQ(reader->entryValid, c.refused != atWalk);
    if (c.refused == atWalk) continue;
    std::uint32_t headerVarSize, extraOffset, extraSize;
    EXPECT_EQ(reader->checkLocalHeader(headerVarSize, extraOffset, extraSize),
              c.refused == atLocalHeader ? zipBadArchive : zipOk);
  }
}

// A 16-bit count of all ones is an ordinary count of 65,535 when no Zip64
// record stands in front of the end record.
TEST(Zip64, AllOnesWithoutAZip64RecordAreTakenAsTheyAre) {
  ZipBuilder builder;
  for (int i = 0; i < 65535; ++i) builder.add("e" + std::to_string(i), "");
  const Zip zip = builder.build();
  auto reader = openReader(zip);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entryCount, 65535u);
  EXPECT_TRUE(reader->entryValid);
}

TEST(Zip64, CountsPast65535ThroughTheHandles) {
  ZipBuilder builder;
  const std::int32_t count = 70000;
  for (std::int32_t i = 0; i < count; ++i) builder.add("f" + std::to_string(i), std::to_string(i));
  const Zip zip = builder.zip64EndRecord().build();
  ZipResult result;
  TZipArchive* handle = openArchive(zip.data(), zip.size(), result);
  ASSERT_NE(handle, nullptr);
  TZipItem item;
  ASSERT_EQ(getItem(handle, -1, item), resultOk);
  EXPECT_EQ(item.index, count);
  for (std::int32_t index : {0, 65535, 65536, count - 1}) {
    ASSERT_EQ(getItem(handle, index, item), resultOk) << index;
    EXPECT_EQ(item.index, index);
    EXPECT_EQ(item.name, "f" + std::to_string(index));
    EXPECT_EQ(testItem(handle, index), resultOk);
  }
  std::int32_t found = -1;
  EXPECT_EQ(findItem(handle, "f69998", false, &found, nullptr), resultOk);
  EXPECT_EQ(found, 69998);
  EXPECT_EQ(getItem(handle, count, item), resultBadArguments);
  closeArchive(handle);
}
