// A tiny writer of PE32 and PE32+ images for the rewriter's tests: sections
// laid out one after the other as a linker does, a resource section written
// in a layout of its own (directories in the order given, strings after the
// data entries, data unpadded), and the PE checksum computed independently.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace petest {

struct Section {
  std::string name;
  std::string data;              // raw bytes; padded to FileAlignment on build
  std::uint32_t virtualSize = 0;  // 0: the data's size
  std::uint32_t characteristics = 0x40000040;  // initialised data, readable
};

struct Image {
  bool plus = false;
  std::uint32_t lfanew = 0x80;
  std::uint32_t fileAlignment = 0x200;
  std::uint32_t sectionAlignment = 0x1000;
  std::uint32_t rvaCount = 16;
  std::uint32_t checksum = 0;
  std::uint32_t symbolTable = 0;
  std::array<std::pair<std::uint32_t, std::uint32_t>, 16> directories{};
  std::vector<Section> sections;
  std::string tail;

  // Filled by plan() (and build()).
  std::vector<std::uint32_t> rva;
  std::vector<std::uint32_t> fileOffset;
  std::uint32_t headerEnd = 0;  // aligned to FileAlignment
  std::uint32_t tailOffset = 0;
};

// Addresses and file offsets of the sections from their current sizes.
void plan(Image& image);
// The whole file; plans first. A checksum other than 0 is replaced by the
// correct one.
std::string build(Image& image);

// Offsets of header fields in a built file.
std::uint32_t optionalHeaderAt(const Image& image);
std::uint32_t dataDirectoryAt(const Image& image, int index);
std::uint32_t sectionEntryAt(const Image& image, int index);

struct ResourceName {
  bool isString = false;
  std::uint32_t number = 0;
  std::u16string text;
};
ResourceName number(std::uint32_t value);
ResourceName text(const std::u16string& value);

struct Resource {
  ResourceName type;
  ResourceName id;
  std::uint16_t language = 0;
  std::uint32_t codePage = 0;
  std::string bytes;
};

// A resource section at address `sectionRva` holding the resources, grouped
// by type and id in the order they first appear.
std::string resourceSection(const std::vector<Resource>& resources, std::uint32_t sectionRva);

// An image with .text, .rsrc holding `resources`, and .reloc (discardable,
// with the base relocation directory); the resource directory points at
// .rsrc.
Image typicalImage(const std::vector<Resource>& resources, bool plus = false);

// The standard PE checksum of a file whose CheckSum field is at `at`.
std::uint32_t checksum(const std::string& file, std::uint32_t at);

std::uint32_t get32(const std::string& bytes, std::size_t at);
std::uint16_t get16(const std::string& bytes, std::size_t at);
void put32(std::string& bytes, std::size_t at, std::uint32_t value);
void put16(std::string& bytes, std::size_t at, std::uint32_t value);

}  // namespace petest
