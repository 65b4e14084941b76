/*
 * Encodes code points as UTF-8, checks that bytes are well-formed UTF-8, and rewrites text so that
 * control and direction characters show as escapes on a terminal. isValid and forTerminal both
 * step through the text with decode, which gives a sequence's length, or 0 for bytes that form
 * none. At a 0 isValid gives up, while forTerminal writes that one byte in hex and goes on.
 */
#include "common/utf8.h"

#include <cstdint>

namespace utf8 {

// U+20AC becomes E2 82 AC: the top four bits go in the lead, then six in each following byte. The
// code point is not checked; a surrogate would give three bytes that decode refuses.
void append(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

namespace {

// The length of the well-formed sequence at `at` and its code point, or 0
// when the bytes there are no UTF-8 (an overlong form, a surrogate, past
// U+10FFFF, cut short).
std::size_t decode(const std::string& bytes, std::size_t at, std::uint32_t& codePoint) {
  const unsigned char lead = static_cast<unsigned char>(bytes[at]);
  std::size_t length;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return 0;  // continuation byte, overlong lead (C0, C1) or beyond U+10FFFF
  }
  // Both callers keep `at` below the size, so the subtraction cannot wrap.
  if (length > bytes.size() - at) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(bytes[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // The lead alone cannot rule these out: E0 80 80 gives 0, ED A0 80 gives U+D800, F4 90 80 80
  // gives 0x110000. Two-byte forms need no test, as their leads start at C2.
  if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
      (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
    return 0;
  }
  return length;
}

bool actsOnTerminal(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||  // C0, DEL, C1 (CSI 0x9B among them)
         c == 0x061C ||                           // Arabic letter mark
         c == 0x200E || c == 0x200F ||            // left-to-right and right-to-left marks
         (c >= 0x202A && c <= 0x202E) ||          // embeddings, pop, overrides
         (c >= 0x2066 && c <= 0x2069);            // isolates
}

// Writes exactly `digits` digits, highest first, zeros included; higher ones would be dropped.
// Four are enough for the callers, whose largest value is 0x2069.
void appendHex(std::string& out, std::uint32_t value, int digits) {
  static const char hex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
}

}  // namespace

// An empty text is valid, and so is one holding NUL.
bool isValid(const std::string& bytes) {
  std::uint32_t codePoint;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = decode(bytes, i, codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string forTerminal(const std::string& text, bool lineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t codePoint;
    std::size_t length = decode(text, i, codePoint);
    if (length == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
      // Skips one byte only, since the next may begin a good sequence: C3 41 comes out as \xc3A.
      i += 1;
      continue;
    }
    // `lineBreaks` spares only '\n'; a tab or CR is still escaped.
    if (!actsOnTerminal(codePoint) || (lineBreaks && codePoint == '\n')) {
      out.append(text, i, length);
    } else if (codePoint < 0x100) {
      // Shows the code point, not its bytes: U+009B, stored as C2 9B, becomes \x9b.
      out += "\\x";
      appendHex(out, codePoint, 2);
    } else {
      out += "\\u{";
      appendHex(out, codePoint, 4);
      out += '}';
    }
    i += length;
  }
  return out;
}

}  // namespace utf8
