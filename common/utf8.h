// The strict UTF-8 check every module applies to text it is given: names
// read from archives, the settings a program carries; and the form in which
// such text reaches a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace utf8 {

// Appends the UTF-8 form of `codePoint` (at most U+10FFFF, no surrogate).
void append(std::string& out, std::uint32_t codePoint);

// True for well-formed UTF-8: no overlong form, no UTF-16 surrogate, nothing
// past U+10FFFF, no sequence cut short.
bool isValid(const std::string& bytes);

// The text as a terminal may be given it: what a terminal would act on
// rather than show (C0 and C1 control characters, DEL) and what reorders the
// characters around it (bidirectional marks, embeddings, overrides and
// isolates) are written as \xNN or \u{NNNN}, and so is each byte that is not
// UTF-8. A name from an archive then cannot move the cursor, recolour the
// terminal or show "exe.txt" for "txt.exe". With `lineBreaks`, a line feed
// passes as it is (the texts of a question are made of lines).
std::string forTerminal(const std::string& text, bool lineBreaks = false);

}  // namespace utf8
