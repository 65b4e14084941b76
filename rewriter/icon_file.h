// An icon file (.ico) read into its images, and the orders that make those
// images a program's icon: the icon group Explorer shows and the window
// classes load, with one RT_ICON resource an image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rewriter/insert_file_resource.h"
#include "rewriter/resource_section.h"

// One image as the file's directory describes it. `Bytes` is the image as
// stored (a BITMAPINFOHEADER and its bits, or a whole PNG file), which an
// RT_ICON resource holds unchanged.
struct IconImage {
  std::uint8_t Width = 0;   // 0 stands for 256
  std::uint8_t Height = 0;  // 0 stands for 256
  std::uint8_t ColorCount = 0;
  std::uint8_t Reserved = 0;
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  std::string Bytes;
};

struct IconFile {
  std::vector<IconImage> Images;
};

// Reads the bytes of an .ico file into `icon`. Returns an empty string, or
// why they are not an icon file (a cursor, no image, an image outside the
// file or neither a bitmap nor a PNG), `icon` then holding no image.
std::string ParseIconFile(const std::string& bytes, IconFile& icon);

// The bytes of an RT_GROUP_ICON resource listing `icon`'s images under the
// RT_ICON ids `ids`, one an image.
std::string IconGroupBytes(const IconFile& icon, const std::vector<std::uint16_t>& ids);

// One image an RT_GROUP_ICON resource lists: its size (256 for the 0 the
// directory stores), colour depth and the RT_ICON id that holds it.
struct IconGroupImage {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint16_t BitCount = 0;
  std::uint16_t Id = 0;
};

// The images an RT_GROUP_ICON resource lists. Returns an empty string, or
// why the bytes are no icon group (a cursor's, no image, entries past the
// end), `images` then empty.
std::string ReadIconGroup(const std::string& group, std::vector<IconGroupImage>& images);

// Orders replacing the program's icon by `icon`: the first icon group (the
// one Explorer shows) goes in all its languages, with the images no other
// group lists; `icon`'s images are added under RT_ICON ids still free, and a
// group listing them under the first group's id and language, so that a
// program loading its icon by that id finds the new one. A program without
// an icon group gets one with id 1, language neutral.
std::vector<TOrder> ReplaceIconOrders(const TResourceSection& section, const IconFile& icon);
