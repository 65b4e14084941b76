#include "common/texts.h"

#include <cstdlib>

#include <zlib.h>

extern const unsigned char packedTexts[texts::kPackedSize];

namespace texts {
char unpacked[kUnpackedSize];

namespace {
// The block is part of the program: failing to unpack it means the program
// itself is damaged, and nothing it would say could be trusted.
struct Unpacker {
  Unpacker() {
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::abort();
    stream.next_in = const_cast<unsigned char*>(packedTexts);
    stream.avail_in = kPackedSize;
    stream.next_out = reinterpret_cast<unsigned char*>(unpacked);
    stream.avail_out = kUnpackedSize;
    // One call with all the output room: inflate then needs no window.
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || stream.avail_out != 0) std::abort();
  }
} unpacker;
}  // namespace
}  // namespace texts
