#include "runtime/checksums.h"

#include <windows.h>

#include <cstring>

namespace runtime {
namespace {

static_assert(sizeof(INIT_ONCE) == sizeof(void*), "CrcTables::once holds an INIT_ONCE");

// Zero-initialised: in .bss, no room in the file.
CrcTables processTables;

BOOL CALLBACK makeCrcTables(INIT_ONCE*, void* context, void**) {
  auto& table = static_cast<CrcTables*>(context)->table;
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = table[0][n];
    for (int k = 1; k < 4; ++k) {
      c = table[0][c & 0xFF] ^ (c >> 8);
      table[k][n] = c;
    }
  }
  return TRUE;
}

}  // namespace

std::uint32_t crc32Update(CrcTables& tables, std::uint32_t crc, const unsigned char* bytes, std::uint32_t length) {
  // Every caller, not only the first, passes through the once: a thread that
  // finds the tables being made waits for them, and sees them whole.
  InitOnceExecuteOnce(reinterpret_cast<INIT_ONCE*>(&tables.once), makeCrcTables, &tables, nullptr);
  const auto& table = tables.table;
  std::uint32_t c = ~crc;
  // Four bytes a step, read as one little-endian word (Windows runs only
  // on little-endian processors).
  for (; length >= 4; length -= 4, bytes += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    c ^= word;
    c = table[3][c & 0xFF] ^ table[2][(c >> 8) & 0xFF] ^ table[1][(c >> 16) & 0xFF] ^ table[0][c >> 24];
  }
  for (; length > 0; --length) c = table[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return ~c;
}

std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* bytes, std::uint32_t length) {
  return crc32Update(processTables, crc, bytes, length);
}

}  // namespace runtime
