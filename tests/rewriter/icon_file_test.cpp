// Icon files read into their images, and the orders that make them a
// program's icon without touching another icon group.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rewriter/icon_file.h"
#include "tests/support/pe_builder.h"

namespace {

// Low byte first, so 1128 (0x0468) becomes 68 04. The braces build a string of exactly two chars,
// which keeps zero bytes: le16(0) has length 2, not 0.
std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// The size is that of the whole image, the four bytes of the leading 40 included, so it must be at
// least 4 or the subtraction wraps around.
std::string bitmapImage(int size) { return le32(40) + std::string(static_cast<std::size_t>(size) - 4, 'b'); }
// The length 8 is given for the signature, and the filler brings the total to the size asked for,
// which must be at least 8.
std::string pngImage(int size) { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(static_cast<std::size_t>(size) - 8, 'p'); }

struct Entry {
  int width, bits;
  std::string image;
};
// An .ico file: the directory, then the images in order.
std::string iconFile(const std::vector<Entry>& entries, std::uint16_t type = 1) {
  std::string head = le16(0) + le16(type) + le16(static_cast<std::uint32_t>(entries.size()));
  std::string images;
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
  for (const Entry& e : entries) {
    // Width and height take one byte each, and the same value serves for both. A width of 256 does
    // not fit and is stored as 0.
    head += std::string(1, static_cast<char>(e.width & 0xFF)) + std::string(1, static_cast<char>(e.width & 0xFF)) +
            std::string(2, '\0') + le16(1) + le16(static_cast<std::uint32_t>(e.bits)) +
            le32(static_cast<std::uint32_t>(e.image.size())) + le32(offset);
    offset += static_cast<std::uint32_t>(e.image.size());
    images += e.image;
  }
  return head + images;
}

TEST(IconFileTest, EveryImageIsKeptAsStoredPngsToo) {
  const std::vector<Entry> entries = {{16, 32, bitmapImage(1128)}, {32, 8, bitmapImage(2216)}, {256, 32, pngImage(5000)}};
  IconFile icon;
  ASSERT_EQ(ParseIconFile(iconFile(entries), icon), "");
  ASSERT_EQ(icon.Images.size(), 3u);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(icon.Images[k].Bytes, entries[k].image);
    // The parsed width is the stored byte, so the 256-pixel image is expected to report 0.
    EXPECT_EQ(icon.Images[k].Width, entries[k].width & 0xFF);
    EXPECT_EQ(icon.Images[k].BitCount, entries[k].bits);
    EXPECT_EQ(icon.Images[k].Planes, 1);
  }
  // The group lists the same directory with ids in place of file offsets.
  const std::string group = IconGroupBytes(icon, {7, 1, 9});
  ASSERT_EQ(group.size(), 6u + 3 * 14);
  EXPECT_EQ(group.substr(0, 6), le16(0) + le16(1) + le16(3));
  const std::string file = iconFile(entries);
  for (std::size_t k = 0; k < 3; ++k) {
    // The first 12 bytes of an entry, up to and including the image size, are the same in both
    // forms. After them the file has a 4-byte offset and the group a 2-byte id, hence strides of
    // 16 and 14.
    EXPECT_EQ(group.substr(6 + 14 * k, 12), file.substr(6 + 16 * k, 12));
  }
  EXPECT_EQ(petest::get16(group, 6 + 12), 7u);
  EXPECT_EQ(petest::get16(group, 6 + 14 * 2 + 12), 9u);
}

TEST(IconFileTest, WhatIsNotAnIconFileIsRefusedWithTheReason) {
  // One image of 100 bytes at offset 22, so the file is 122 bytes long. The damaged copies below
  // each change a single low byte of its directory entry.
  const std::string good = iconFile({{16, 32, bitmapImage(100)}});
  std::string beyond = good;
  beyond[6 + 8] = 101;  // the image's size runs one byte past the end
  std::string inDirectory = good;
  // Bytes 2 to 102 still lie within the file, so a check against the file's end alone would let
  // this pass.
  inDirectory[6 + 12] = 2;  // the image's offset points into the directory
  std::string empty = good;
  beyond[6 + 8] = 101;
  empty[6 + 8] = 0;
  // Each input is paired with the exact message expected. The copy cut to 20 bytes has a whole
  // header but ends two bytes before its one entry does. In the last case the first image is good
  // and only the second is refused.
  struct Case {
    std::string bytes, reason;
  } cases[] = {
      {"", "it is too short to be an icon file"},
      {"\0\0\1", "it is too short to be an icon file"},
      {"GIF89a" + std::string(40, '\0'), "it does not start as an icon file does"},
      {iconFile({{16, 32, bitmapImage(100)}}, 2), "it is a cursor file, not an icon file"},
      {iconFile({}), "it holds no image"},
      {good.substr(0, 20), "its directory of 1 images is cut short"},
      {beyond, "image 1 of 1 lies outside the file"},
      {inDirectory, "image 1 of 1 lies outside the file"},
      {empty, "image 1 of 1 is empty"},
      {iconFile({{16, 32, bitmapImage(100)}, {32, 32, std::string(100, 'x')}}),
       "image 2 of 2: it is neither a bitmap nor a PNG image"},
  };
  for (const Case& c : cases) {
    // A refusal leaves no image, not those read before the fault.
    IconFile icon;
    // A leftover image is put in first, so the list ends up empty only if the parser clears it.
    icon.Images.resize(1);
    EXPECT_EQ(ParseIconFile(c.bytes, icon), c.reason) << c.reason;
    EXPECT_TRUE(icon.Images.empty()) << c.reason;
  }
}

// The engine's layout: group 100 (the program's) over images 1 to 3, group
// 101 (a button's picture) over image 4, in U.S. English.
TEST(IconFileTest, TheFirstGroupIsReplacedUnderItsIdAndOtherGroupsKeepTheirImages) {
  TResourceSection section;
  const std::string group100 = le16(0) + le16(1) + le16(3) + std::string(12, 'g') + le16(1) + std::string(12, 'g') +
                               le16(2) + std::string(12, 'g') + le16(3);
  const std::string group101 = le16(0) + le16(1) + le16(1) + std::string(12, 'h') + le16(4);
  // Each item is a type and id with a pointer to its bytes. The strings pointed to are locals that
  // live until the test ends.
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, const std::string*>> held;
  const std::string image = "image";
  for (std::uint32_t id = 1; id <= 4; ++id) held.push_back({{3, id}, &image});
  // Group 101 goes in ahead of 100, so picking whichever group was added first would replace the
  // wrong one.
  held.push_back({{14, 101}, &group101});
  held.push_back({{14, 100}, &group100});
  for (const auto& [key, bytes] : held) {
    section.AddResource(TResourceid::Numeric(key.first), TResourceid::Numeric(key.second), TResourceid::Numeric(1033), 0,
                        TSad::Memory(reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes->data()))),
                        static_cast<std::uint32_t>(bytes->size()));
  }
  IconFile icon;
  // All sizes differ from each other and from the 5 bytes of the old images, so the size alone
  // tells which image ended up under which id.
  ASSERT_EQ(ParseIconFile(iconFile({{16, 32, bitmapImage(60)}, {32, 32, bitmapImage(70)}, {0, 32, pngImage(80)},
                                    {48, 32, bitmapImage(90)}}),
                          icon),
            "");
  // The orders hold the bytes the resources added refer to.
  const std::vector<TOrder> orders = ReplaceIconOrders(section, icon);
  for (const TOrder& order : orders) CarryOutOrder(section, order);

  std::vector<std::string> seen;
  for (const TResource& r : section.Resources) {
    seen.push_back(std::to_string(r.Type.Number) + "/" + std::to_string(r.Id.Number) + "/" + std::to_string(r.Language) +
                   ":" + std::to_string(r.Size));
  }
  // The order of resources in the section does not matter here. The sort is by text, which puts
  // "14/" before "3/".
  std::sort(seen.begin(), seen.end());
  // Four images replace three: ids 1 to 3 are reused, 4 still belongs to group 101 and keeps its 5
  // bytes, and the fourth image takes 5. The new group is 6 + 4 * 14 = 62 bytes.
  const std::vector<std::string> expected = {"14/100/1033:62", "14/101/1033:20", "3/1/1033:60", "3/2/1033:70",
                                             "3/3/1033:80",    "3/4/1033:5",     "3/5/1033:90"};
  EXPECT_EQ(seen, expected);
  for (const TResource& r : section.Resources) {
    if (r.Type.Number == 14 && r.Id.Number == 100) {
      // The size is passed because the group contains zero bytes, at which a plain C string would
      // end.
      const std::string group(reinterpret_cast<const char*>(r.Source.Data), r.Size);
      EXPECT_EQ(group, IconGroupBytes(icon, {1, 2, 3, 5}));
    }
  }
}

TEST(IconFileTest, AProgramWithoutAnIconGetsGroupOne) {
  TResourceSection section;
  IconFile icon;
  ASSERT_EQ(ParseIconFile(iconFile({{16, 32, bitmapImage(60)}}), icon), "");
  const std::vector<TOrder> orders = ReplaceIconOrders(section, icon);
  for (const TOrder& order : orders) CarryOutOrder(section, order);
  // One image and one group. Both can have id 1 because ids are counted separately for each
  // resource type.
  ASSERT_EQ(section.Resources.size(), 2u);
  for (const TResource& r : section.Resources) {
    EXPECT_EQ(r.Id.Number, 1u);
    EXPECT_EQ(r.Language, 0);
  }
}

}  // namespace
