// The load configuration our Windows programs carry, and the post-link step
// that writes it. Its DependentLoadFlags tell the loader to look for the
// program's own imports in System32 only, before any of our code runs.
//
// GNU ld has no option for that directory and does not honour a
// `_load_config_used` symbol: it leaves data directory 10 empty. So each
// program holds a slot (load_configuration_slot.cpp), which the linker lays
// out in .rdata with everything else, and the step run after the link finds
// it by the tag below, writes the structure over it, points data directory
// 10 at it and sets the checksum again. Nothing moves: the step changes the
// bytes of the slot, one directory entry and the checksum, and the same
// input always gives the same output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/pe_format.h"

namespace load_configuration {

// What the slot starts with until the step overwrites it: a tag no other
// data of ours holds, then the slot's own length, little-endian.
constexpr std::uint8_t slotTag[12] = {0x7F, 'L', 'o', 'a', 'd', 'C', 'o', 'n', 'f', 'i', 'g', 0xA5};
constexpr std::uint32_t slotHeaderSize = sizeof slotTag + 4;

// The size written in the structure's Size field and its directory entry:
// up to the security cookie. For PE32 that is 64 bytes, the size Microsoft's
// format documentation asks of x86 images and the only one Windows XP's
// loader accepts. Loaders since read SEHandlerTable and SEHandlerCount only
// when Size covers them, so the image claims no table of safe exception
// handlers, and the C runtime's handlers are allowed as in an image without
// a load configuration; the slot also holds those two fields, as zero, for
// a loader that reads them whatever Size says.
template <std::uint32_t Word>
constexpr std::uint32_t declaredSize = pe::LoadConfigurationOf<Word>::SecurityCookie::end;
// The slot: the structure as far as the SafeSEH fields.
template <std::uint32_t Word>
constexpr std::uint32_t slotSize = pe::LoadConfigurationOf<Word>::SEHandlerCount::end;
static_assert(declaredSize<4> == 64 && slotSize<4> == 72 && declaredSize<8> == 96 && slotSize<8> == 112,
              "load configuration sizes");

// The slot's bytes as the program is linked with them.
template <std::uint32_t Size>
constexpr std::array<std::uint8_t, Size> reservedSlot() {
  static_assert(Size >= slotHeaderSize, "the slot holds its tag and length");
  std::array<std::uint8_t, Size> slot{};
  for (std::size_t i = 0; i < sizeof slotTag; ++i) slot[i] = slotTag[i];
  for (std::size_t i = 0; i < 4; ++i) slot[sizeof slotTag + i] = static_cast<std::uint8_t>(Size >> (8 * i));
  return slot;
}

// Writes the load configuration into the program held in `file`: over its
// one slot, with DependentLoadFlags LOAD_LIBRARY_SEARCH_SYSTEM32, every
// other field 0 (no security cookie, no handler table, no global flags:
// nothing else about loading changes). A program whose directory 10 already
// points at exactly that structure is left as it is. Anything else (not a
// PE program, no slot or more than one, a slot in a section that is not
// read-only data, another load configuration already there) is refused:
// false, `file` unchanged and `why` saying what is wrong.
bool AddLoadConfiguration(std::vector<std::uint8_t>& file, std::string& why);

}  // namespace load_configuration
