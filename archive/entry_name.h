// How a stored entry name becomes a name in the ANSI code page.
#pragma once

#include <cstdint>
#include <string>

// Converts the stored bytes of an entry name: as UTF-8 when the entry's
// general purpose flags carry the UTF-8 bit, from the OEM code page
// otherwise. False when the name cannot be represented faithfully: it holds a
// zero byte (a C string would cut it into another name), its UTF-8 is not
// valid, or the ANSI code page lacks one of its characters.
bool convertEntryName(const std::string& stored, std::uint32_t flags, std::string& converted);
