// The strict UTF-8 check every module applies to text it is given: names
// read from archives, the settings a program carries.
#pragma once

#include <string>

namespace utf8 {

// True for well-formed UTF-8: no overlong form, no UTF-16 surrogate, nothing
// past U+10FFFF, no sequence cut short.
bool isValid(const std::string& bytes);

}  // namespace utf8
