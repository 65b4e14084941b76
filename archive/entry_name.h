// How a stored entry name becomes the UTF-8 name the programs work with.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure_reason.h"

// Converts the stored bytes of an entry name: UTF-8 as it is when the
// entry's general purpose flags carry the UTF-8 bit, code page 437 (the zip
// format's rule for the others) into exactly the characters it stands for.
// Reason::none, or why the name cannot be represented faithfully: it holds a
// zero byte (a C string would cut it into another name) or its UTF-8 is not
// valid. Whether the name may become a file is decided later, by
// paths::entryNameProblem.
failure::Reason convertEntryName(const std::string& stored, std::uint32_t flags, std::string& converted);
