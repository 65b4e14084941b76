// The engine's CRC-32, in place of zlib's: its tables are computed into
// zero-initialised memory, which takes no room in the file, the first time a
// CRC is asked for. Worker threads ask for their first CRCs at the same
// moment, so the tables are made under a one-time initialisation that every
// caller waits on.
#pragma once

#include <cstdint>

namespace runtime {

struct CrcTables {
  // An INIT_ONCE, zero when nothing is made yet (INIT_ONCE_STATIC_INIT).
  void* once;
  std::uint32_t table[4][256];
};

// The CRC-32 of `length` bytes continuing `crc`, through `tables` (made on
// first use, once, whichever threads ask).
std::uint32_t crc32Update(CrcTables& tables, std::uint32_t crc, const unsigned char* bytes, std::uint32_t length);

// The same through the process's own tables.
std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* bytes, std::uint32_t length);

}  // namespace runtime
