// Finding the archive inside a program file given on the command line: the
// RCDATA resource 1 of a PE32 or PE32+ image, read from the file's bytes
// (the engine's own archive is found through the system's resource
// functions instead).
#pragma once

#include <cstdint>

// Looks for resource type RCDATA (10), id 1 in the image at `image`, taking
// language 0 when present and the first language otherwise. False when the
// block is not a PE image, has no such resource, or any offset, size or
// directory of the way there lies outside the block.
bool findRcdata1(const std::uint8_t* image, std::uint32_t size, const std::uint8_t*& bytes,
                 std::uint32_t& length);

// True when the block starts like a Windows program ("MZ" and a "PE" header).
bool looksLikeProgram(const std::uint8_t* image, std::uint32_t size);
