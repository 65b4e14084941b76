#pragma once
// The engine's English texts, kept deflated in the program (common/texts.txt,
// packed by scripts/pack-texts) and unpacked once, by a static constructor,
// before main and before any thread: afterwards they are only read.
#include "texts_packed.h"

namespace texts {
extern char unpacked[kUnpackedSize];

// Each text lies at a fixed place in a buffer the linker places, so naming
// one costs a call site what a string literal costs.
inline const char* get(Id id) { return unpacked + id; }
}  // namespace texts
