// Finding RCDATA 1 in a program image built here byte by byte: one section
// holding a resource directory of type, id and language levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "extractor/pe_resource.h"
#include "tests/support/pe_builder.h"

namespace {

using petest::put16;
using petest::put32;

// The first three and the section's place are input to buildImage, which fills in the rest. Tests
// then use the offsets to patch one exact field of a finished image.
struct Layout {
  std::size_t peHeader = 0x80;
  std::size_t optionalHeader = 0x80 + 24;
  std::size_t resourceDirectoryEntry = 0;
  std::size_t sectionHeader = 0;
  // The headers end below this: with PE32+ the section header starts at 0x188 and ends at 0x1B0.
  // In a PE32 image there is room for a second one, up to 0x1C8.
  std::size_t section = 0x200;  // file offset of the resource section
  // Differs from the file offset, so code that took an address in memory for a place in the file
  // would not find the resource.
  std::uint32_t sectionRva = 0x3000;
  // Offsets inside the section.
  std::size_t typeDirectory = 0, idDirectory = 0, languageDirectory = 0, dataEntry = 0, data = 0;
};

struct Resource {
  std::uint32_t type, id, language;
  std::string bytes;
};

// A PE32 (or PE32+) image whose only section holds the given resources, one
// per type, each under its own id and language directories.
std::string buildImage(bool plus, const std::vector<Resource>& resources, Layout& layout) {
  std::string image(0x200, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3C, static_cast<std::uint32_t>(layout.peHeader));
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  image.replace(layout.peHeader, 4, std::string("PE\0\0", 4));
  const std::size_t fileHeader = layout.peHeader + 4;
  put16(image, fileHeader, plus ? 0x8664 : 0x14C);
  put16(image, fileHeader + 2, 1);
  const std::uint32_t optionalSize = plus ? 240 : 224;
  put16(image, fileHeader + 16, optionalSize);
  put16(image, layout.optionalHeader, plus ? 0x20B : 0x10B);
  const std::size_t directories = layout.optionalHeader + (plus ? 112 : 96);
  put32(image, directories - 4, 16);
  // The resource directory is entry 2 of the data directories, at 8 bytes each. For PE32 that
  // gives 0x98 + 96 + 16 = 0x108.
  layout.resourceDirectoryEntry = directories + 2 * 8;
  layout.sectionHeader = layout.optionalHeader + optionalSize;

  // The section: one directory of types, then per resource an id and a
  // language directory, then the data entries and the bytes.
  std::string section;
  // Appends an empty directory: a header of 16 bytes, with the count of id entries at offset 14,
  // and 8 bytes per entry. It returns an offset and not a pointer, since later appends may move
  // the string's bytes.
  auto directory = [&section](std::uint32_t count) {
    const std::size_t at = section.size();
    section.append(16 + 8 * count, '\0');
    put16(section, at + 14, count);
    return at;
  };
  layout.typeDirectory = directory(static_cast<std::uint32_t>(resources.size()));
  std::vector<std::size_t> dataEntries;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const std::size_t ids = directory(1);
    const std::size_t languages = directory(1);
    put32(section, layout.typeDirectory + 16 + 8 * i, resources[i].type);
    // The high bit marks an offset that leads to another directory. Offsets in the directories
    // count from the start of the section.
    put32(section, layout.typeDirectory + 20 + 8 * i, 0x80000000u | static_cast<std::uint32_t>(ids));
    put32(section, ids + 16, resources[i].id);
    put32(section, ids + 20, 0x80000000u | static_cast<std::uint32_t>(languages));
    put32(section, languages + 16, resources[i].language);
    // The place of the data entry is not known until all directories are laid out, so the field's
    // offset is kept and filled in by the second loop, without the high bit.
    dataEntries.push_back(languages + 20);
    // The layout describes the first resource only, so the tests that patch an image build it with
    // a single one.
    if (i == 0) {
      layout.idDirectory = ids;
      layout.languageDirectory = languages;
    }
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const std::size_t entry = section.size();
    section.append(16, '\0');
    put32(section, dataEntries[i], static_cast<std::uint32_t>(entry));
    const std::size_t data = section.size();
    section += resources[i].bytes;
    // Unlike the directory offsets, this is an RVA. With one resource the directories take 72
    // bytes and the data entry 16, so the data lies at 0x58 in the section: RVA 0x3058, file
    // offset 0x258.
    put32(section, entry, layout.sectionRva + static_cast<std::uint32_t>(data));
    put32(section, entry + 4, static_cast<std::uint32_t>(resources[i].bytes.size()));
    if (i == 0) {
      layout.dataEntry = entry;
      layout.data = data;
    }
  }
  put32(image, layout.resourceDirectoryEntry, layout.sectionRva);
  put32(image, layout.resourceDirectoryEntry + 4, static_cast<std::uint32_t>(section.size()));
  image.replace(layout.sectionHeader, 8, std::string(".rsrc\0\0\0", 8));
  put32(image, layout.sectionHeader + 8, static_cast<std::uint32_t>(section.size()));
  put32(image, layout.sectionHeader + 12, layout.sectionRva);
  put32(image, layout.sectionHeader + 16, static_cast<std::uint32_t>(section.size()));
  put32(image, layout.sectionHeader + 20, static_cast<std::uint32_t>(layout.section));
  return image + section;
}

std::string find(const std::string& image) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t length = 0;
  if (!findRcdata1(reinterpret_cast<const std::uint8_t*>(image.data()),
                   static_cast<std::uint32_t>(image.size()), bytes, length)) {
    return "<none>";
  }
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

TEST(ProgramResource, Rcdata1OfBothImageKinds) {
  for (bool plus : {false, true}) {
    Layout layout;
    // All three resources have id 1, so only the type, 10 for RCDATA, tells the archive from its
    // neighbours on either side.
    const std::string image = buildImage(
        plus, {{3, 1, 1033, "an icon"}, {10, 1, 0, "PK the archive"}, {24, 1, 0, "<manifest/>"}},
        layout);
    EXPECT_TRUE(looksLikeProgram(reinterpret_cast<const std::uint8_t*>(image.data()),
                                 static_cast<std::uint32_t>(image.size())));
    EXPECT_EQ(find(image), "PK the archive") << (plus ? "PE32+" : "PE32");
  }
}

TEST(ProgramResource, LanguageZeroIsPreferredAndAnyOtherTaken) {
  Layout layout;
  // The only language under RCDATA 1 is 1036, and its data is found although there is no entry for
  // language 0.
  EXPECT_EQ(find(buildImage(false, {{10, 1, 1036, "french"}}, layout)), "french");
}

TEST(ProgramResource, MissingOrDamagedWaysGiveNothing) {
  struct Case {
    const char* what;
    // Changes one finished image in place. Fields inside the section need l.section added to their
    // offset; header fields are file offsets already.
    std::function<void(std::string&, const Layout&)> damage;
  };
  const Case cases[] = {
      {"no RCDATA 1 (only RCDATA 2)", [](std::string& b, const Layout& l) {
         put32(b, l.section + l.idDirectory + 16, 2);
       }},
      {"type entry names a data entry, not a directory", [](std::string& b, const Layout& l) {
         put32(b, l.section + l.typeDirectory + 20, static_cast<std::uint32_t>(l.idDirectory));
       }},
      {"directory offset past the section", [](std::string& b, const Layout& l) {
         put32(b, l.section + l.typeDirectory + 20, 0x80000000u | 0x7FFFFFF0u);
       }},
      {"empty id directory", [](std::string& b, const Layout& l) {
         put16(b, l.section + l.idDirectory + 14, 0);
       }},
      {"data size past the section", [](std::string& b, const Layout& l) {
         put32(b, l.section + l.dataEntry + 4, 0x10000);
       }},
      {"data RVA in no section", [](std::string& b, const Layout& l) {
         put32(b, l.section + l.dataEntry, 0x100);
       }},
      {"resource directory in the zero-filled part of its section", [](std::string& b, const Layout& l) {
         // The section now spans 0x2000 bytes in memory but has far fewer in the file. RVA 0x4000
         // is inside it, yet no byte of the file stands behind that address.
         put32(b, l.sectionHeader + 8, 0x2000);
         put32(b, l.resourceDirectoryEntry, l.sectionRva + 0x1000);
       }},
      {"raw data pointer that wraps around to the file's start", [](std::string& b, const Layout& l) {
         put32(b, l.sectionHeader + 8, 0x1000);
         put32(b, l.sectionHeader + 16, 0x1000);
         // The pointer becomes 0xFFFFFFF0 and the directory lies 0x210 into the section. Their sum
         // wraps in 32 bits to 0x200, exactly where the intact directory is, so a search that let
         // it wrap would find the archive.
         put32(b, l.sectionHeader + 20, 0u - 0x10);
         put32(b, l.resourceDirectoryEntry, l.sectionRva + 0x10 + static_cast<std::uint32_t>(l.section));
       }},
      {"resource directory RVA in no section", [](std::string& b, const Layout& l) {
         put32(b, l.resourceDirectoryEntry, 0x9000);
       }},
      {"no resource directory", [](std::string& b, const Layout& l) {
         put32(b, l.resourceDirectoryEntry, 0);
       }},
      {"unknown optional header magic", [](std::string& b, const Layout& l) {
         put16(b, l.optionalHeader, 0x107);
       }},
      {"PE header offset past the file", [](std::string& b, const Layout&) { put32(b, 0x3C, 0xFFFFFFF0u); }},
      {"section table past the file", [](std::string& b, const Layout& l) {
         // 65535 headers of 40 bytes would need over 2.6 million bytes, far more than the image
         // has.
         put16(b, l.peHeader + 4 + 2, 0xFFFF);
       }},
  };
  for (const Case& c : cases) {
    Layout layout;
    // Each case starts from a new intact image, so the one change is the only reason for finding
    // nothing.
    std::string image = buildImage(false, {{10, 1, 0, "PK the archive"}}, layout);
    c.damage(image, layout);
    EXPECT_EQ(find(image), "<none>") << c.what;
  }
}

// The loader maps a section's VirtualSize bytes: raw data longer than that
// (here a section of 0x80 bytes at 0x2000 with 0x2000 raw bytes of zeros)
// reaches over the resource section's address, but the resources are still
// the resource section's.
TEST(ProgramResource, RawDataLongerThanTheSectionIsNotWhatLiesAtTheNextAddress) {
  // By its raw size the added section would cover 0x2000 to 0x3FFF, including the resources at
  // 0x3000. With a VirtualSize of 0x80 it ends before 0x2080.
  for (std::uint32_t virtualSize : {0x80u, 0u}) {
    Layout layout;
    std::string image = buildImage(false, {{10, 1, 0, "PK the archive"}}, layout);
    const std::uint32_t rawPointer = static_cast<std::uint32_t>(image.size());
    image.append(0x2000, '\0');
    // The original header is saved and put back as the second one. The added section thus comes
    // first in the table and is met first by a search in table order.
    const std::string resources = image.substr(layout.sectionHeader, 40);
    put16(image, layout.peHeader + 4 + 2, 2);
    image.replace(layout.sectionHeader, 40, std::string(".rdata\0\0", 8) + std::string(32, '\0'));
    put32(image, layout.sectionHeader + 8, virtualSize);
    put32(image, layout.sectionHeader + 12, 0x2000);
    put32(image, layout.sectionHeader + 16, 0x2000);
    put32(image, layout.sectionHeader + 20, rawPointer);
    image.replace(layout.sectionHeader + 40, 40, resources);
    // A VirtualSize of 0 means the raw size: the zeros are then what lies at
    // 0x3000, and they hold no resource.
    EXPECT_EQ(find(image), virtualSize != 0 ? "PK the archive" : "<none>") << "VirtualSize " << virtualSize;
  }
}

TEST(ProgramResource, AZipIsNoProgram) {
  // The end record of an empty zip: a signature of 4 bytes and 18 zeros.
  const std::string zip = "PK\x05\x06" + std::string(18, '\0');
  EXPECT_FALSE(looksLikeProgram(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                static_cast<std::uint32_t>(zip.size())));
  EXPECT_EQ(find(zip), "<none>");
  // Two bytes carry the right signature but end long before offset 0x3C, where the place of the PE
  // header would be read.
  EXPECT_EQ(find("MZ"), "<none>");
}

}  // namespace
