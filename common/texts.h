#pragma once
// The engine's English texts, kept deflated in the program (common/texts.txt,
// packed by scripts/pack-texts) and unpacked once, by a static constructor,
// before main and before any thread: afterwards they are only read, and the
// system holds them to that (printf formats are among them).
#include "platform/page_protection.h"
#include "texts_packed.h"

namespace texts {
// Whole pages of their own, made read-only once unpacked.
inline constexpr std::size_t kBufferSize =
    (kUnpackedSize + platform::kProtectionSpan - 1) / platform::kProtectionSpan * platform::kProtectionSpan;
extern char unpacked[kBufferSize];

// Each text lies at a fixed place in a buffer the linker places, so naming
// one costs a call site what a string literal costs.
inline const char* get(Id id) { return unpacked + id; }
}  // namespace texts
