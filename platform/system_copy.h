// Moving a run of one file into another without bringing its bytes through
// the program where the system can: a zip of a gigabyte is inserted whole,
// and a copy through a buffer costs a second pass over it. One
// implementation a system; where there is none the calls do nothing and the
// caller copies through its buffer.
#pragma once

#include <cstdint>
#include <cstdio>

// Copies up to `size` bytes at `offset` of `from` to offset `at` of `to`,
// inside the system. Returns how many it copied, from the first on: fewer
// than `size` (0 included) when the system cannot copy the rest between
// these files, or the input ends, or a write fails; the caller copies what
// is left its own way, which reports the reason. Neither stream's position
// or buffer is used or moved: `to` must hold nothing unwritten.
std::uint32_t CopyInsideSystem(std::FILE* from, std::uint32_t offset, std::FILE* to, std::uint32_t at,
                               std::uint32_t size);
