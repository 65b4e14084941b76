// The executable image laid out again around a rebuilt resource section, and
// the conversion driver that inserts a file as RCDATA 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "extractor/pe_resource.h"
#include "rewriter/exe_image.h"
#include "rewriter/insert_file_resource.h"
#include "tests/support/files.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;
using petest::get16;
using petest::get32;
using petest::put32;

namespace {

// Fixture for the tests in this namespace. A test describes a program as a petest::Image, turns it
// into bytes with petest::build, lets the rewriter convert the file, and compares fields of the
// result at positions computed from that same Image. Those positions remain valid in the output
// because an insertion changes neither the number of sections nor where the section table starts.
class ExeImageTest : public ::testing::Test {
 protected:
  // Only forms the two names. The files do not exist until a test writes them, so a test that
  // calls InsertFileResource directly must write both first.
  void SetUp() override {
    exe = (folder / "prog.exe").string();
    data = (folder / "data.zip").string();
  }

  // Inserts `inserted` into `program` and returns the result.
  std::string insert(const std::string& program, const std::string& inserted) {
    ziptest::writeFile(exe, program);
    ziptest::writeFile(data, inserted);
    InsertFileResource(exe, data, 1);
    // The result is built under this name beside the program. After a successful conversion it
    // must be gone, or a later run would find a stale file in its way.
    EXPECT_FALSE(fs::exists(folder / "prog.exe.temp"));
    return ziptest::readFile(exe);
  }

  // The rows are type, id, language, code page and bytes. They mix numbered and named ids, zero
  // and nonzero languages, and a nonzero code page, so that a field lost in the rebuild shows up.
  // The third row shares type 10 and id 1 with the file that insert() adds and differs only in
  // language: it must survive as a separate resource, not be replaced.
  static std::vector<petest::Resource> resources() {
    return {{petest::number(3), petest::number(1), 0, 0, std::string(300, 'i')},
            {petest::number(10), petest::text(u"SFX"), 1036, 0, "engine"},
            {petest::number(10), petest::number(1), 1033, 0, "an RCDATA 1 in another language"},
            {petest::number(24), petest::number(1), 0, 1252, "<manifest/>"}};
  }

  // .text, then .rdata holding a debug directory of one entry whose 8 bytes
  // of data lie in the tail ("CODEVIEW" of "SYMBOLS.CODEVIEW"), or in
  // .rdata itself after the entry ("DDDDDDDD"), then .rsrc and .reloc.
  static petest::Image imageWithDebugData(bool dataInTail) {
    // The order of steps matters. Inserting .rdata shifts the addresses of the later sections, and
    // a resource section holds addresses of its own data. So plan() runs first to learn .rsrc's
    // new address, the resources are built for it, and plan() runs again before the directories
    // and the debug entry take their values from the result.
    petest::Image image = petest::typicalImage(resources());
    image.sections.insert(image.sections.begin() + 1, {".rdata", std::string(28, '\0') + std::string(8, 'D')});
    image.tail = "SYMBOLS.CODEVIEW";
    petest::plan(image);
    image.sections[2].data = petest::resourceSection(resources(), image.rva[2]);
    petest::plan(image);
    image.directories[2] = {image.rva[2], static_cast<std::uint32_t>(image.sections[2].data.size())};
    image.directories[5] = {image.rva[3], 12};
    image.directories[6] = {image.rva[1], 28};
    // A debug directory entry is 28 bytes, which is why the eight data bytes inside .rdata begin
    // at offset 28. The entry's PointerToRawData is a file offset, not a memory address, so it has
    // to be corrected when the bytes it names move in the file.
    put32(image.sections[1].data, 16, 8);  // SizeOfData
    put32(image.sections[1].data, 24, dataInTail ? image.tailOffset + 8 : image.fileOffset[1] + 28);  // PointerToRawData
    return image;
  }

  // Every resource of a program file, as our reader reads it back.
  struct Read {
    TResourceid type, id;
    std::uint16_t language;
    std::uint32_t codePage;
    std::string bytes;
  };
  // Parses in two steps: the image's Unpack finds the sections, and the resource section's own
  // Unpack fills Resources. The entries hold only a source and a size, so the bytes are fetched
  // through a reader. The vector keeps the order of the parsed list, which the test of several
  // orders relies on.
  static std::vector<Read> readResources(const std::string& path) {
    TExeImage image(TSad(path, 0), static_cast<std::uint32_t>(fs::file_size(path)));
    image.Unpack();
    image.ResourceSection->Unpack();
    std::vector<Read> all;
    TSadReader reader;
    for (const TResource& r : image.ResourceSection->Resources) {
      std::string bytes(r.Size, '\0');
      reader.Read(&bytes[0], r.Source, r.Size);
      all.push_back({r.Type, r.Id, r.Language, r.CodePage, bytes});
    }
    return all;
  }

  ziptest::ScratchFolder folder{"exe-image-test"};
  std::string exe, data;
};

// Nothing is changed between Unpack and Save, so a difference means that the rewriter computes a
// layout other than the builder's, or loses padding or the tail. The resource section itself is
// not unpacked here. The copy goes to another path because an image that has not been loaded still
// reads from its program file while saving.
TEST_F(ExeImageTest, AnImageAlreadyLaidOutIsSavedByteForByte) {
  for (bool plus : {false, true}) {
    petest::Image image = petest::typicalImage(resources(), plus);
    image.tail = "overlay bytes after the last section";
    const std::string file = petest::build(image);
    ziptest::writeFile(exe, file);
    TExeImage parsed(TSad(exe, 0), static_cast<std::uint32_t>(file.size()));
    parsed.Unpack();
    EXPECT_EQ(parsed.Pe32Plus, plus);
    ASSERT_NE(parsed.ResourceSection, nullptr);
    const std::string copy = (folder / "copy.exe").string();
    parsed.Save(TSad(copy, 0));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both binary files when they differ.
    EXPECT_TRUE(ziptest::readFile(copy) == file) << (plus ? "PE32+" : "PE32");
    EXPECT_EQ(parsed.PackedSize(), file.size());
  }
}

// 70000 bytes fill more than 17 pages of 0x1000, so the resources cannot fit in the room before
// .reloc and that section has to move. Both header formats run, because their data directories lie
// at different offsets.
TEST_F(ExeImageTest, InsertingMovesTheSectionsAfterTheResourcesWithTheirDirectories) {
  for (bool plus : {false, true}) {
    petest::Image image = petest::typicalImage(resources(), plus);
    const std::string before = petest::build(image);
    const std::string zip(70000, 'z');
    const std::string after = insert(before, zip);

    // RCDATA 1 language 0 holds the file; everything else is still there.
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    // The program also holds an RCDATA 1 in language 1033, so this shows that the lookup
    // extractors use arrives at the inserted file and not at the older resource.
    ASSERT_TRUE(findRcdata1(reinterpret_cast<const std::uint8_t*>(after.data()),
                            static_cast<std::uint32_t>(after.size()), bytes, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), zip);
    const auto read = readResources(exe);
    ASSERT_EQ(read.size(), 5u);
    // The four resources have distinct bytes, so one can match only itself and the count reaches 4
    // only if none was lost or altered. The fifth one read is the inserted file.
    std::size_t kept = 0;
    for (const petest::Resource& want : resources()) {
      for (const Read& got : read) {
        if (got.bytes == want.bytes && got.language == want.language && got.codePage == want.codePage) ++kept;
      }
    }
    EXPECT_EQ(kept, 4u);

    // .text stays; .rsrc grows in place; .reloc moves by the growth, and the
    // base relocation directory and SizeOfImage with it.
    const std::uint32_t text = petest::sectionEntryAt(image, 0);
    EXPECT_EQ(after.substr(text, 40), before.substr(text, 40));
    EXPECT_EQ(after.substr(image.fileOffset[0], 0x300), std::string(0x300, '\x90'));
    const std::uint32_t rsrc = petest::sectionEntryAt(image, 1);
    const std::uint32_t resourceSize = get32(after, rsrc + 8);
    EXPECT_GT(resourceSize, 70000u);
    EXPECT_EQ(get32(after, rsrc + 12), image.rva[1]);
    EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 2)), image.rva[1]);
    EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 2) + 4), resourceSize);
    // The raw size is rounded up to FileAlignment while the size in memory stays exact. A resource
    // size of 0x11500, for instance, needs 0x11600 bytes in the file.
    EXPECT_EQ(get32(after, rsrc + 16), (resourceSize + 0x1FF) / 0x200 * 0x200);
    const std::uint32_t reloc = petest::sectionEntryAt(image, 2);
    // The next section starts at the first multiple of SectionAlignment at or after the end of the
    // resources. With .rsrc at 0x2000 and a size of 0x11500 the end is 0x13500, so .reloc lands at
    // 0x14000.
    const std::uint32_t relocRva = (image.rva[1] + resourceSize + 0xFFF) / 0x1000 * 0x1000;
    EXPECT_EQ(get32(after, reloc + 12), relocRva);
    EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 5)), relocRva);
    // The last section holds 12 bytes and so takes one page, which puts the end of the image
    // 0x1000 above its address.
    EXPECT_EQ(get32(after, petest::optionalHeaderAt(image) + 56), relocRva + 0x1000);
    EXPECT_EQ(after.substr(get32(after, reloc + 20), 12), image.sections[2].data);
    // There is no tail in this image, so the file must end with .reloc's single 0x200 block.
    EXPECT_EQ(after.size(), get32(after, reloc + 20) + 0x200);
  }
}

// A load configuration as our post-link step writes one: Size, then
// DependentLoadFlags, at their documented places in PE32 and PE32+; with a
// security cookie's address when `cookie` is not 0.
std::string loadConfiguration(bool plus, std::uint32_t cookie = 0) {
  // The buffer is longer than the Size stored in it: 72 bytes against 64 for PE32, and 112 against
  // 96 for PE32+. The cookie is the last field inside Size: four bytes at 60 end at 64, and eight
  // bytes at 88 end at 96. Only the low half is written for PE32+, the rest staying zero.
  std::string structure(plus ? 112 : 72, '\0');
  put32(structure, 0, plus ? 96 : 64);
  petest::put16(structure, plus ? 78 : 54, 0x800);
  put32(structure, plus ? 88 : 60, cookie);
  return structure;
}

// Before the resources, the load configuration keeps its place; after them,
// in a section that moves, its directory follows it.
TEST_F(ExeImageTest, ALoadConfigurationStaysOrFollowsItsSection) {
  // Four layouts: two header formats, with the structure's section before or after .rsrc. The
  // cookie is left at 0, so the structure holds no address that a move would make wrong. With a
  // nonzero cookie the same move is refused, as the table of refused programs checks.
  for (bool plus : {false, true}) {
    for (bool after : {false, true}) {
      SCOPED_TRACE(std::string(plus ? "PE32+" : "PE32") + (after ? ", after the resources" : ", before them"));
      petest::Image image = petest::typicalImage(resources(), plus);
      const std::string structure = loadConfiguration(plus);
      const int section = after ? 3 : 1;
      // The 0x40 filler bytes put the structure inside its section instead of at the start. A
      // directory set to the section's address without that offset would therefore fail the check
      // below.
      image.sections.insert(image.sections.begin() + section,
                            {after ? ".lcfg" : ".rdata", std::string(0x40, 'r') + structure,
                             0, after ? 0x42000040u : 0x40000040u});
      petest::plan(image);
      // The index of .rsrc depends on where the new section went: .text, .rsrc, .reloc, .lcfg when
      // after, and .text, .rdata, .rsrc, .reloc when before. Its data holds addresses, so it is
      // rebuilt after plan() has assigned the new ones.
      const int rsrc = after ? 1 : 2;
      image.sections[rsrc].data = petest::resourceSection(resources(), image.rva[rsrc]);
      image.directories[2] = {image.rva[rsrc], static_cast<std::uint32_t>(image.sections[rsrc].data.size())};
      image.directories[5] = {image.rva[after ? 2 : 3], 12};
      image.directories[10] = {image.rva[section] + 0x40, plus ? 96u : 64u};
      const std::string before = petest::build(image);
      const std::string result = insert(before, std::string(70000, 'z'));

      const std::uint32_t entry = petest::sectionEntryAt(image, section);
      const std::uint32_t address = get32(result, entry + 12);
      // A moved section must have a higher address, since the resources only grew. One that
      // precedes them must keep its whole table entry unchanged.
      if (after) {
        EXPECT_GT(address, image.rva[section]);
      } else {
        EXPECT_EQ(result.substr(entry, 40), before.substr(entry, 40));
      }
      // The directory's address follows the section, its size does not change, and the structure's
      // own bytes are copied as they were.
      EXPECT_EQ(get32(result, petest::dataDirectoryAt(image, 10)), address + 0x40);
      EXPECT_EQ(get32(result, petest::dataDirectoryAt(image, 10) + 4), plus ? 96u : 64u);
      EXPECT_EQ(result.substr(get32(result, entry + 20) + 0x40, structure.size()), structure);
    }
  }
}

// Built with a FileAlignment of 0x400 and then relabelled as 0x200. The header tables end at 512 +
// 4 + 20 + 224 + 8 * 40 = 1080, which rounds up to 2048 under the first value and to 1536 under
// the second. The saved file must use the tighter place.
TEST_F(ExeImageTest, WorkedLayoutClosesTheGapAfterTheHeaders) {
  petest::Image image;
  image.lfanew = 512;
  image.fileAlignment = 0x400;  // rewritten below as 512: the sections then sit too far
  for (int i = 0; i < 8; ++i) image.sections.push_back({".s" + std::to_string(i), std::string(0x200, 'a' + i)});
  image.sections[0].data = std::string(5120, 'A');
  image.sections[0].virtualSize = 5000;
  image.sections[7].name = ".rsrc";
  // An empty resource directory is a header of 16 bytes without entries. It holds no addresses, so
  // it can be built for address 0 before plan() runs.
  image.sections[7].data = petest::resourceSection({}, 0);
  petest::plan(image);
  image.directories[2] = {image.rva[7], 16};
  std::string file = petest::build(image);
  // Only the field in the finished bytes changes. The raw data stays at multiples of 0x400, which
  // are also multiples of 0x200, so the file still passes the alignment check.
  put32(file, petest::optionalHeaderAt(image) + 36, 512);
  ASSERT_EQ(image.fileOffset[0], 2048u);

  ziptest::writeFile(exe, file);
  TExeImage parsed(TSad(exe, 0), static_cast<std::uint32_t>(file.size()));
  parsed.Unpack();
  const std::string out = (folder / "out.exe").string();
  parsed.Save(TSad(out, 0));
  const std::string saved = ziptest::readFile(out);
  const std::uint32_t first = petest::sectionEntryAt(image, 0);
  // The first section's 5120 raw bytes run from 1536 to 6656, where the second begins. In memory
  // its 5000 bytes run from 4096 to 9096, and the next multiple of 4096 is 12288. File positions
  // follow the raw size and addresses the virtual size, so the two must not be mixed up.
  EXPECT_EQ(get32(saved, first + 20), 1536u);
  EXPECT_EQ(get32(saved, first + 12), 4096u);
  EXPECT_EQ(get32(saved, first + 40 + 20), 6656u);
  EXPECT_EQ(get32(saved, first + 40 + 12), 12288u);
  // The space between the section table's end at 1080 and the first section must be filled with
  // zeros, not with leftover bytes.
  EXPECT_EQ(saved.substr(1080, 1536 - 1080), std::string(1536 - 1080, '\0'));
  EXPECT_EQ(saved.substr(1536, 5120), std::string(5120, 'A'));
  EXPECT_EQ(get32(saved, petest::optionalHeaderAt(image) + 60), 1536u);  // SizeOfHeaders follows
}

// The program is written under a name beside the output, in its folder: a
// dot in a folder's name is no extension of the program's.
TEST_F(ExeImageTest, TheTemporaryProgramLiesInTheOutputsFolder) {
  const fs::path dotted = folder / "my.dir";
  fs::create_directories(dotted);
  // Where a name cut at the folder's dot would point: in the way.
  fs::create_directories(folder / "my.exe.temp" / "kept");
  const std::string program = (dotted / "prog").string();
  petest::Image image = petest::typicalImage(resources());
  const std::string file = petest::build(image);
  ziptest::writeFile(program, file);
  ziptest::writeFile(data, "zip bytes");
  InsertFileResource(program, data, 1);
  EXPECT_NE(ziptest::readFile(program), file);
  EXPECT_TRUE(fs::exists(folder / "my.exe.temp" / "kept"));
  EXPECT_FALSE(fs::exists(dotted / "prog.exe.temp"));
}

// A stored checksum of 0 means that none was set, and it must stay 0. The value 1 only marks the
// field as in use: the result must be the sum of the new file, which petest::checksum computes
// from the bytes and the position of the field.
TEST_F(ExeImageTest, CheckSumIsRecomputedWhenTheLinkerSetOne) {
  for (std::uint32_t checksum : {0u, 1u}) {
    petest::Image image = petest::typicalImage(resources());
    image.checksum = checksum;
    const std::string after = insert(petest::build(image), std::string(12345, 'c'));
    const std::uint32_t at = petest::optionalHeaderAt(image) + 64;
    if (checksum == 0) {
      EXPECT_EQ(get32(after, at), 0u);
    } else {
      EXPECT_EQ(get32(after, at), petest::checksum(after, at));
    }
  }
}

// Both the symbol table and the debug bytes are found through file offsets, and they lie behind
// the last section. When the resources grow, the tail shifts and both offsets have to grow by the
// same amount, or they would point into section data.
TEST_F(ExeImageTest, DebugDataAndSymbolsInTheTailFollowIt) {
  petest::Image image = imageWithDebugData(true);
  image.symbolTable = image.tailOffset;
  const std::string before = petest::build(image);

  const std::string after = insert(before, std::string(9000, 'd'));
  const std::uint32_t reloc = petest::sectionEntryAt(image, 3);
  // The tail begins where the last section's raw data ends. Comparing everything from there to the
  // end of the file also shows that nothing was added after it.
  const std::uint32_t tail = get32(after, reloc + 20) + get32(after, reloc + 16);
  ASSERT_GT(tail, image.tailOffset);
  EXPECT_EQ(after.substr(tail), image.tail);
  // The offset is made of the 4 bytes of the PE signature and 8 bytes into the file header, where
  // the symbol table's file position is stored.
  EXPECT_EQ(get32(after, image.lfanew + 4 + 8), tail);
  // .rdata comes before the resources and keeps its place, so the debug entry is still found at
  // its old file offset. Only the pointer stored in it has changed, and it must lead to the second
  // half of the tail.
  EXPECT_EQ(get32(after, image.fileOffset[1] + 24), tail + 8);
  EXPECT_EQ(after.substr(get32(after, image.fileOffset[1] + 24), 8), "CODEVIEW");
}

// An image normally refers to its program file and reads from it when saving. Load() takes the
// bytes into memory, in the image, its resource section and the resources. The two passes differ
// only in that call and the removal of the program, so equal output shows that nothing is still
// read from the removed file.
TEST_F(ExeImageTest, ALoadedImageNeedsItsFileNoLonger) {
  petest::Image image = petest::typicalImage(resources(), true);
  image.tail = "tail";
  const std::string file = petest::build(image);
  ziptest::writeFile(exe, file);
  ziptest::writeFile(data, std::string(5000, 'q'));
  const std::string direct = (folder / "direct.exe").string();
  const std::string loaded = (folder / "loaded.exe").string();
  for (const std::string& out : {direct, loaded}) {
    // Written again for the second pass, although the removal happens only at that pass's end:
    // both start from the same known bytes.
    ziptest::writeFile(exe, file);
    TExeImage parsed(TSad(exe, 0), static_cast<std::uint32_t>(file.size()));
    parsed.Unpack();
    parsed.ResourceSection->Unpack();
    parsed.ResourceSection->AddResource(TResourceid::Numeric(10), TResourceid::Numeric(1), TResourceid::Numeric(0), 0,
                                        TSad(data, 0), 5000);
    if (out == loaded) {
      // Load() has to come after AddResource for the added resource's bytes to be brought into
      // memory with the others.
      parsed.Load();
      EXPECT_TRUE(parsed.Source.Loaded);
      EXPECT_TRUE(parsed.ResourceSection->Source.Loaded);
      EXPECT_TRUE(parsed.ResourceSection->Resources.front().Source.Loaded);
      fs::remove(exe);
    }
    parsed.Save(TSad(out, 0));
  }
  EXPECT_TRUE(ziptest::readFile(direct) == ziptest::readFile(loaded));
  EXPECT_GT(fs::file_size(loaded), file.size());
}

// Windows takes the raw size when a section's size in memory is 0. If the rewriter took the 0
// literally, .rsrc would look empty, and .reloc, being last, would add nothing to SizeOfImage. The
// final check wants a full page for it.
TEST_F(ExeImageTest, AVirtualSizeOfZeroMeansTheRawSize) {
  petest::Image image = petest::typicalImage(resources());
  std::string file = petest::build(image);
  put32(file, petest::sectionEntryAt(image, 1) + 8, 0);  // .rsrc
  put32(file, petest::sectionEntryAt(image, 2) + 8, 0);  // .reloc, the last one
  const std::string after = insert(file, std::string(6000, 'v'));
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  ASSERT_TRUE(findRcdata1(reinterpret_cast<const std::uint8_t*>(after.data()),
                          static_cast<std::uint32_t>(after.size()), bytes, length));
  EXPECT_EQ(length, 6000u);
  const std::uint32_t rsrc = petest::sectionEntryAt(image, 1);
  EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 2) + 4), get32(after, rsrc + 8));
  const std::uint32_t reloc = petest::sectionEntryAt(image, 2);
  EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 5)), get32(after, reloc + 12));
  EXPECT_EQ(get32(after, petest::optionalHeaderAt(image) + 56), get32(after, reloc + 12) + 0x1000);
}

// .bss takes room in memory but none in the file. Its raw size and file offset must both stay 0,
// because an offset given to it would name bytes that belong to another section. Its address is
// kept, since it comes before the resources.
TEST_F(ExeImageTest, ASectionWithoutRawDataKeepsNoFilePosition) {
  petest::Image image = petest::typicalImage(resources());
  image.sections.insert(image.sections.begin() + 1, {".bss", "", 0x100, 0xC0000080});
  petest::plan(image);
  image.sections[2].data = petest::resourceSection(resources(), image.rva[2]);
  petest::plan(image);
  image.directories[2] = {image.rva[2], static_cast<std::uint32_t>(image.sections[2].data.size())};
  image.directories[5] = {image.rva[3], 12};
  const std::string after = insert(petest::build(image), std::string(3000, 'b'));
  const std::uint32_t bss = petest::sectionEntryAt(image, 1);
  EXPECT_EQ(get32(after, bss + 16), 0u);
  EXPECT_EQ(get32(after, bss + 20), 0u);
  EXPECT_EQ(get32(after, bss + 12), image.rva[1]);
}

// Raw data two sections share in the file (an installer system puts .reloc's
// inside .rsrc's): each section keeps its own bytes, now in a place of its
// own, and the loader finds the same in memory as before.
TEST_F(ExeImageTest, RawDataTwoSectionsShareIsCopiedForEach) {
  struct Case {
    const char* what;
    std::function<void(std::string&, const petest::Image&)> share;
  };
  const std::vector<Case> cases = {
      {".reloc's raw data inside .rsrc's",
       [](std::string& f, const petest::Image& i) {
         // Ends .rsrc's raw data 0x200 bytes past the start of .reloc's, which takes in .reloc's
         // whole block.
         put32(f, petest::sectionEntryAt(i, 1) + 16, i.fileOffset[2] + 0x200 - i.fileOffset[1]);
       }},
      {".text's raw data reaching into .rsrc's",
       [](std::string& f, const petest::Image& i) {
         // Ends .text's raw data 0x200 bytes past the start of .rsrc's, so the first block of the
         // resources belongs to both.
         put32(f, petest::sectionEntryAt(i, 0) + 16, i.fileOffset[1] - i.fileOffset[0] + 0x200);
       }},
      {".reloc's raw data the same as .text's",
       [](std::string& f, const petest::Image& i) {
         // The address in memory stays different; only the file offset and raw size now name
         // .text's first block.
         put32(f, petest::sectionEntryAt(i, 2) + 20, i.fileOffset[0]);
         put32(f, petest::sectionEntryAt(i, 2) + 16, 0x200);
       }},
  };
  for (const Case& c : cases) {
    petest::Image image = petest::typicalImage(resources());
    std::string before = petest::build(image);
    c.share(before, image);
    const std::string zip(20000, 'z');
    const std::string after = insert(before, zip);

    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(findRcdata1(reinterpret_cast<const std::uint8_t*>(after.data()),
                            static_cast<std::uint32_t>(after.size()), bytes, length))
        << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), zip) << c.what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t entry = petest::sectionEntryAt(image, k);
      const std::uint32_t size = get32(after, entry + 16);
      const std::uint32_t pointer = get32(after, entry + 20);
      // The sum is formed in 64 bits so that a bad offset near 4 GB cannot wrap around and pass as
      // small.
      ASSERT_LE(static_cast<std::uint64_t>(pointer) + size, after.size()) << c.what;
      for (const auto& [otherPointer, otherSize] : places) {
        // Two ranges are apart when one begins at or after the end of the other. For example,
        // 0x400 to 0x800 and 0x800 to 0xA00 touch but share no byte.
        EXPECT_TRUE(pointer >= otherPointer + otherSize || otherPointer >= pointer + size)
            << c.what << ": section " << k << " shares raw data in the output";
      }
      places.emplace_back(pointer, size);
      // Skipped only after its place was recorded, so that .text and .reloc are checked against it
      // too. For those two, the raw size and the bytes are compared with what the damaged input
      // gave them, shared part included.
      if (k == 1) continue;  // the resources, rebuilt
      EXPECT_EQ(size, get32(before, entry + 16)) << c.what;
      EXPECT_TRUE(after.substr(pointer, size) == before.substr(get32(before, entry + 20), size))
          << c.what << ": section " << k << "'s bytes";
    }
    EXPECT_EQ(get32(after, petest::dataDirectoryAt(image, 5)), get32(after, petest::sectionEntryAt(image, 2) + 12))
        << c.what;
  }
}

// What must change with the data it points at cannot change in one copy of
// shared bytes only; what needs no change is converted.
TEST_F(ExeImageTest, AChangeToRawDataTwoSectionsShareIsRefused) {
  // The debug entry is part of both sections' raw data, and the conversion gives each section its
  // own copy. An entry that must be corrected would end up differing between the copies, so it is
  // refused. When its data lies in .rdata, its file offset can be left alone.
  struct Case {
    const char* what;
    bool debugDataInTail;  // moves with the tail; else in .rdata, which stays
    const char* refusal;   // empty: converted
  };
  const Case cases[] = {
      {"debug data in the tail", true,
       "the debug directory's field of the debug data, at file offset 0x\\w+, lies in raw data that sections "
       "\".text\" and \".rdata\" share in the file"},
      {"debug data in .rdata", false, ""},
  };
  for (const Case& c : cases) {
    petest::Image image = imageWithDebugData(c.debugDataInTail);
    std::string file = petest::build(image);
    // .text's raw data runs over .rdata's, debug directory included.
    put32(file, petest::sectionEntryAt(image, 0) + 16, image.fileOffset[2] - image.fileOffset[0]);
    ziptest::writeFile(exe, file);
    ziptest::writeFile(data, std::string(9000, 'd'));
    if (*c.refusal != '\0') {
      // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run. The
      // text is a regular expression searched for in what the child wrote to standard error, and
      // \w+ leaves the exact offset open.
      EXPECT_EXIT(InsertFileResource(exe, data, 1), ::testing::ExitedWithCode(1), c.refusal) << c.what;
      EXPECT_TRUE(ziptest::readFile(exe) == file) << c.what;
      EXPECT_FALSE(fs::exists(folder / "prog.exe.temp")) << c.what;
      continue;
    }
    InsertFileResource(exe, data, 1);
    const std::string after = ziptest::readFile(exe);
    const std::uint32_t rdata = get32(after, petest::sectionEntryAt(image, 1) + 20);
    // The pointer keeps its old value even though .rdata now has a place of its own. The eight
    // bytes at that old offset also belong to .text's extended raw data, which runs up to the old
    // start of .rsrc and is compared whole below.
    EXPECT_EQ(get32(after, rdata + 24), image.fileOffset[1] + 28) << c.what;
    const std::uint32_t text = get32(after, petest::sectionEntryAt(image, 0) + 20);
    EXPECT_TRUE(after.substr(text, image.fileOffset[2] - image.fileOffset[0]) ==
                file.substr(image.fileOffset[0], image.fileOffset[2] - image.fileOffset[0]))
        << c.what;
  }
}

// The fuzzer's findings about raw data two sections share: both inputs are
// refused, and for a fault of their own, not for the sharing.
TEST_F(ExeImageTest, FuzzFindingsWithSharedRawDataStayRefused) {
#ifndef SELVIK_SOURCE_DIR
  GTEST_SKIP() << "the kept inputs are replayed by the native tests";
#else
  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {"crash-raw-overlap-2cb0decd", "section \".text\"'s raw data at 0x263 is not aligned to FileAlignment 0x200"},
      {"crash-raw-beyond-virtual-size-a98cfed2",
       "section \".reloc\" at address 0x9000001 is not aligned to SectionAlignment 0x1000"},
  };
  for (const Case& c : cases) {
    const std::string file =
        ziptest::readFile(fs::path(SELVIK_SOURCE_DIR) / "fuzz" / "regressions" / "rewriter_fuzzer" / c.input);
    // Stops here when the input could not be read or is empty. Otherwise the program would be
    // refused for being too short and the failure would point at the wrong cause.
    ASSERT_FALSE(file.empty()) << c.input;
    ziptest::writeFile(exe, file);
    ziptest::writeFile(data, "PK\5\6" + std::string(40, 'z'));
    EXPECT_EXIT(InsertFileResource(exe, data, 1), ::testing::ExitedWithCode(1), c.message) << c.input;
    EXPECT_TRUE(ziptest::readFile(exe) == file) << c.input;
    EXPECT_FALSE(fs::exists(folder / "prog.exe.temp")) << c.input;
  }
#endif
}

// An order must either add or remove, and an addition needs both a type and an id. The four rows
// break this in turn: neither flag, both flags, no type, no id. A default-constructed TResourceid
// means "not given". The order's description ends the message, so the caller can tell which one
// failed.
TEST_F(ExeImageTest, AnOrderThatIsNotOneAdditionOrOneRemovalIsRefused) {
  ziptest::writeFile(data, "12345");
  struct Case {
    bool add, remove;
    TResourceid type, id;
  } refused[] = {{false, false, TResourceid::Numeric(10), TResourceid::Numeric(1)},
                 {true, true, TResourceid::Numeric(10), TResourceid::Numeric(1)},
                 {true, false, TResourceid(), TResourceid::Numeric(1)},
                 {true, false, TResourceid::Numeric(10), TResourceid()}};
  for (const Case& c : refused) {
    TResourceSection section;
    TOrder order = AddFileOrder(c.type, c.id, data, "a test");
    order.Add = c.add;
    order.Remove = c.remove;
    EXPECT_EXIT(CarryOutOrder(section, order), ::testing::ExitedWithCode(1), "^Net yet implemented order: a test\n$");
  }
  // The valid order runs in this process, because its effect on `section` has to be inspected and
  // a child's memory would be lost. The size 5 is the length of "12345", and the language is 0
  // when none is named.
  TResourceSection section;
  CarryOutOrder(section, AddFileOrder(TResourceid::Numeric(10), TResourceid::Numeric(7), data, "inproc"));
  ASSERT_EQ(section.Resources.size(), 1u);
  EXPECT_TRUE(section.Resources[0].Id == TResourceid::Numeric(7));
  EXPECT_EQ(section.Resources[0].Size, 5u);
  EXPECT_EQ(section.Resources[0].Language, 0);
}

// Several orders in one rebuild: removals by type, id or language, additions
// from memory of any type, one replacing a resource of the same type, id and
// language; the rest of the program and every other resource as before.
TEST_F(ExeImageTest, OrdersRemoveAndAddSeveralResourcesInOneRebuild) {
  // Starts with 7 resources. The two removals leave 5, and of the three additions the version
  // replaces one with the same type, id and language while the other two are new, so 7 remain.
  std::vector<petest::Resource> before = resources();
  before.push_back({petest::number(3), petest::number(2), 1033, 0, "icon two"});
  before.push_back({petest::number(3), petest::number(2), 1036, 0, "icon two, French"});
  before.push_back({petest::number(16), petest::number(1), 1033, 0, "old version"});
  for (bool plus : {false, true}) {
    petest::Image image = petest::typicalImage(before, plus);
    image.checksum = 1;
    ziptest::writeFile(exe, petest::build(image));
    const std::string out = (folder / "out.exe").string();
    // The callback sees the parsed resources before anything is changed and returns the whole list
    // of orders.
    RewriteResources(exe, out, [](const TResourceSection& section) {
      EXPECT_EQ(section.Resources.size(), 7u);
      return std::vector<TOrder>{
          RemoveOrder(TResourceid::Numeric(3), TResourceid(), TResourceid::Numeric(1036), "remove French icons"),
          RemoveOrder(TResourceid::Numeric(10), TResourceid::String(u"SFX"), TResourceid(), "remove SFX"),
          AddBytesOrder(TResourceid::Numeric(16), TResourceid::Numeric(1), 1033, "new version", "version"),
          AddBytesOrder(TResourceid::String(u"SETTINGS"), TResourceid::Numeric(5), 0, std::string(13, 's'), "s"),
          AddBytesOrder(TResourceid::Numeric(10), TResourceid::String(u"LANGUAGE"), 0, "", "empty")};
    });
    EXPECT_FALSE(fs::exists(folder / "out.exe.temp"));
    const std::vector<Read> after = readResources(out);
    std::vector<std::string> seen;
    for (const Read& r : after) {
      const std::string type = r.type.HasText() ? "s" : std::to_string(r.type.Number);
      // Copying 16-bit characters into char keeps only their low bytes, which is enough for the
      // plain ASCII names used here. A named type is shown as "s", since this test has just one.
      const std::string id = r.id.HasText() ? std::string(r.id.Text.begin(), r.id.Text.end()) : std::to_string(r.id.Number);
      seen.push_back(type + "/" + id + "/" + std::to_string(r.language) + "=" + r.bytes);
    }
    // The list also fixes the order: names come before numbers, and numbers ascend. That is why
    // the type "SETTINGS" stands before type 3 and the id "LANGUAGE" before id 1 of type 10.
    // Searches in a resource directory depend on this sorting.
    const std::vector<std::string> expected = {
        "s/5/0=sssssssssssss", "3/1/0=" + std::string(300, 'i'), "3/2/1033=icon two", "10/LANGUAGE/0=",
        "10/1/1033=an RCDATA 1 in another language", "16/1/1033=new version", "24/1/0=<manifest/>"};
    EXPECT_EQ(seen, expected);
    // The checksum is that of the rewritten file, and the original is left.
    const std::string written = ziptest::readFile(out);
    const std::uint32_t field = petest::optionalHeaderAt(image) + 64;
    EXPECT_EQ(get32(written, field), petest::checksum(written, field));
    EXPECT_EQ(ziptest::readFile(exe), petest::build(image));
  }
}

// Every refused program stops with its message, leaves the program file as
// it was and no temporary file behind.
TEST_F(ExeImageTest, RefusedProgramsStopWithAMessageAndChangeNothing) {
  // One way to make a program that must be refused. `change` edits the description, so the builder
  // still lays out a consistent file around it; `damage` edits the finished bytes, for faults the
  // builder would not produce or to cut the file short. A row normally uses one and passes `none`
  // or `intact` for the other.
  struct Case {
    const char* what;
    std::function<void(petest::Image&)> change;  // before building
    std::function<void(std::string&, const petest::Image&)> damage;  // after
    const char* message;
  };
  auto none = [](petest::Image&) {};
  auto intact = [](std::string&, const petest::Image&) {};
  // The messages are searched for as regular expressions, so a fragment is enough; those with ^
  // and $ fix the whole text. Every row must fail for the reason it names, so a damage must not
  // trip an earlier check. The section count 0x4000, for example, asks for a table of 0x4000 * 40
  // = 655360 bytes, far past the end of the file.
  const std::vector<Case> cases = {
      {"15 directories", [](petest::Image& i) { i.rvaCount = 15; }, intact,
       "^Variable sized directories not yet implemented\n$"},
      {"signed", [](petest::Image& i) { i.directories[4] = {0x10000, 8}; }, intact,
       "^Security sections not yet implemented\n$"},
      {"no sections", none,
       [](std::string& f, const petest::Image& i) { petest::put16(f, i.lfanew + 6, 0); }, "has no sections"},
      {"e_lfanew in the DOS header", none, [](std::string& f, const petest::Image&) { put32(f, 60, 32); },
       "lies inside the DOS header"},
      {"e_lfanew past the end", none, [](std::string& f, const petest::Image&) { put32(f, 60, 0x7FFFFFF0); },
       "past the end of the file"},
      {"file alignment 0", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::optionalHeaderAt(i) + 36, 0); },
       "FileAlignment 0x0 is not a power of two"},
      {"section alignment 3", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::optionalHeaderAt(i) + 32, 3); },
       "SectionAlignment 0x3 is not a power of two"},
      {"section table past the end", none,
       [](std::string& f, const petest::Image& i) { petest::put16(f, i.lfanew + 6, 0x4000); },
       "the section table runs past the end"},
      {"section data past the end", none,
       [](std::string& f, const petest::Image& i) { f.resize(i.fileOffset[2] + 4); },
       "the data of section \".reloc\" lies past the end"},
      {"sections aligned below a page", [](petest::Image& i) { i.sectionAlignment = 0x200; }, intact,
       "SectionAlignment 0x200 is below a page"},
      {"file alignment above the section alignment", [](petest::Image& i) { i.fileAlignment = 0x2000; }, intact,
       "FileAlignment 0x2000 is larger than SectionAlignment 0x1000"},
      {"unknown magic", none,
       [](std::string& f, const petest::Image& i) { petest::put16(f, petest::optionalHeaderAt(i), 0x107); },
       "unsupported optional header magic 0x107"},
      {"not a program", none, [](std::string& f, const petest::Image&) { f[0] = 'Z'; }, "not a Windows program"},
      {"too short", none, [](std::string& f, const petest::Image&) { f.resize(40); }, "too short"},
      {"no resource section", [](petest::Image& i) { i.sections[1].name = ".RSRC"; }, intact,
       "has no resource section"},
      {"name longer than .rsrc", [](petest::Image& i) { i.sections[1].name = ".rsrc2"; }, intact,
       "has no resource section"},
      {"another table in the resources", none,
       [](std::string& f, const petest::Image& i) {
         // Makes data directory 1 point into the resource section. Rebuilding that section would
         // move whatever lies there, and the directory would then lead to the wrong bytes.
         put32(f, petest::dataDirectoryAt(i, 1), i.rva[1] + 8);
         put32(f, petest::dataDirectoryAt(i, 1) + 4, 20);
       },
       "unrecognised directory table pointing inside resource section"},
      {"a code section after the resources",
       [](petest::Image& i) { i.sections[2].characteristics = 0x60000020; }, intact,
       "section \".reloc\" would move from address 0x3000 to 0x\\w+, and the program's references"},
      {"resource table elsewhere", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::dataDirectoryAt(i, 2), i.rva[1] + 8); },
       "the resource table \\(data directory 2, at 0x2008\\) does not start the section named .rsrc"},
      {"no resource table", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::dataDirectoryAt(i, 2), 0); },
       "the resource table \\(data directory 2, at 0x0\\) does not start"},
      {"a section on top of the headers in memory", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::sectionEntryAt(i, 0) + 12, 0); },
       "section \".text\" at address 0x0 overlaps the headers or the section before it"},
      {"a section reaching into the next in memory", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::sectionEntryAt(i, 0) + 8, 0x747865); },
       "section \".rsrc\" at address 0x2000 overlaps the headers or the section before it"},
      {"a section between two SectionAlignment steps", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::sectionEntryAt(i, 0) + 12, 0x900); },
       "section \".text\" at address 0x900 is not aligned to SectionAlignment 0x1000"},
      {"raw data not on a FileAlignment boundary", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::sectionEntryAt(i, 0) + 20, i.fileOffset[0] + 0x63); },
       "section \".text\"'s raw data at 0x\\w+63 is not aligned to FileAlignment 0x200"},
      {"a load configuration holding an address in a section that moves",
       [](petest::Image& i) {
         // A nonzero cookie makes the difference from the load configurations that may move: it is
         // an address inside the program, so shifting sections could make it wrong. plan() must
         // run before the directory is set, because it assigns the address of the section just
         // added.
         i.sections.push_back({".lcfg", loadConfiguration(false, 0x403000), 0, 0x42000040});
         petest::plan(i);
         i.directories[10] = {i.rva[3], 64};
       },
       intact,
       "the load configuration in section \".lcfg\" would move from address 0x4000 to 0x\\w+, and the "
       "addresses it holds cannot be updated"},
      {"a table between the headers and the sections", none,
       [](std::string& f, const petest::Image& i) { put32(f, petest::dataDirectoryAt(i, 11), 0x300); },
       "data directory 11 lies between the section table and the first section"},
  };
  for (const Case& c : cases) {
    // The order is fixed: `change` acts before the build, while `damage` takes its positions from
    // the Image that was built.
    petest::Image image = petest::typicalImage(resources());
    c.change(image);
    std::string file = petest::build(image);
    c.damage(file, image);
    ziptest::writeFile(exe, file);
    // Growth past a page of 4096 bytes forces .reloc from 0x3000 to a higher address. With a small
    // insertion nothing would move, and the rows about moving sections would be converted instead
    // of refused.
    ziptest::writeFile(data, "PK\5\6" + std::string(5000, 'z'));  // more than the free room of a page
    EXPECT_EXIT(InsertFileResource(exe, data, 1), ::testing::ExitedWithCode(1), c.message) << c.what;
    EXPECT_TRUE(ziptest::readFile(exe) == file) << c.what;
    EXPECT_FALSE(fs::exists(folder / "prog.exe.temp")) << c.what;
  }
}

// A signed program is read when only read (its resources shown), never
// written: its certificate would no longer match.
TEST_F(ExeImageTest, ASignedProgramIsReadOnlyWhenOnlyReadAndNeverPacked) {
  petest::Image image = petest::typicalImage(resources());
  image.directories[4] = {0x10000, 8};
  const std::string file = petest::build(image);
  ziptest::writeFile(exe, file);
  TExeImage read(TSad(exe, 0), static_cast<std::uint32_t>(file.size()));
  // Set before Unpack, so that the parse itself already knows that nothing will be written. The
  // same certificate directory makes InsertFileResource stop in the table of refused programs.
  read.ReadOnly = true;
  read.Unpack();
  EXPECT_TRUE(read.Signed());
  ASSERT_NE(read.ResourceSection, nullptr);
  read.ResourceSection->Unpack();
  ASSERT_EQ(read.ResourceSection->Resources.size(), resources().size());
  const TResource* manifest = read.ResourceSection->FirstOfType(TResourceid::Numeric(24));
  ASSERT_NE(manifest, nullptr);
  EXPECT_EQ(manifest->ReadBytes(), "<manifest/>");
  // Saving must stop even though the image was unpacked without complaint, and it must do so
  // before the output file is created, which the last check confirms.
  EXPECT_EXIT(read.Save(TSad(exe + ".out", 0)), ::testing::ExitedWithCode(1),
              "^Security sections not yet implemented\n$");
  EXPECT_FALSE(fs::exists(exe + ".out"));
}

// The two inputs have separate messages, each with the path, so a user can tell whether the
// program or the file to insert is missing. In both calls the other file name is the ordinary one.
TEST_F(ExeImageTest, AMissingFileToInsertIsNamed) {
  petest::Image image = petest::typicalImage(resources());
  ziptest::writeFile(exe, petest::build(image));
  EXPECT_EXIT(InsertFileResource(exe, data + ".gone", 1), ::testing::ExitedWithCode(1),
              "Cannot open the file to insert .*data.zip.gone");
  EXPECT_EXIT(InsertFileResource(exe + ".gone", data, 1), ::testing::ExitedWithCode(1),
              "Cannot open the program .*prog.exe.gone");
}

}  // namespace
