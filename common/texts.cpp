#include "common/texts.h"

// libstdc++'s own failure routes, which the engine's runtime redirects.
#include <bits/functexcept.h>

#include <zlib.h>

extern const unsigned char packedTexts[texts::kPackedSize];

namespace texts {
alignas(platform::kProtectionSpan) char unpacked[kBufferSize];

namespace {
// Failures end the program the way the library's own do (in the engine,
// runtime/selvik_runtime.cpp says so and ends it): inflate's state not
// allocated is memory running out; a block that does not unpack is a damaged
// program, and nothing it would say could be trusted. Texts left writable
// would let one stray write change a printf format: the program does not
// go on with them so.
struct Unpacker {
  Unpacker() {
    z_stream stream = {};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) std::__throw_bad_alloc();
    stream.next_in = const_cast<unsigned char*>(packedTexts);
    stream.avail_in = kPackedSize;
    stream.next_out = reinterpret_cast<unsigned char*>(unpacked);
    stream.avail_out = kUnpackedSize;
    // One call with all the output room: inflate then needs no window.
    const int status = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (status != Z_STREAM_END || stream.avail_out != 0) std::__throw_logic_error("damaged texts");
    if (!platform::makeReadOnly(unpacked, kBufferSize)) std::__throw_logic_error("texts left writable");
  }
} unpacker;
}  // namespace
}  // namespace texts
