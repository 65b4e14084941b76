/*
 * Builds a Windows version resource from key and value strings, reads such strings back out of an
 * existing one, and prepares the orders that swap a program's version resource for new bytes.
 * Building makes a tree of Block values that emit serialises recursively; reading walks the stored
 * bytes with readBlock, which checks a block against the end of its container before its contents
 * are used. Both directions count alignment from byte 0 of the string they work on, so the
 * resource must begin exactly there. Building and reading report failure as a message and success
 * as an empty string.
 */
#include "rewriter/version_resource.h"

#include <algorithm>
#include <cctype>

#include "common/little_endian.h"
#include "common/pe_format.h"

namespace {

constexpr std::uint32_t rtVersion = pe::versionType;
// This and the code page form the Translation value and must agree with the string table's key
// 040904B0, which spells them in hexadecimal: 0409, then 1200 as 04B0. Programs use Translation to
// find the table.
constexpr std::uint16_t usEnglish = 0x0409;
constexpr std::uint16_t unicodeCodePage = 1200;
// Every block starts on a 32-bit boundary, counted from the resource's start.
constexpr std::size_t blockAlignment = 4;

// VS_FIXEDFILEINFO's constant fields: its signature and structure version,
// the flags every flag may be given in, VOS_NT_WINDOWS32, VFT_APP.
constexpr std::uint32_t fixedSignature = 0xFEEF04BD;
constexpr std::uint32_t fixedStructureVersion = 0x00010000;
constexpr std::uint32_t fileFlagsMask = 0x3F;
constexpr std::uint32_t fileOs = 0x00040004;
constexpr std::uint32_t fileTypeApplication = 1;

// One block of the tree: wLength, wValueLength, wType, the zero-ended UTF-16
// key, the value and the child blocks, each part 32-bit aligned. wType is 1
// for a text value (wValueLength then counts its UTF-16 units with the
// terminator), 0 for binary (wValueLength counts bytes).
struct Block {
  std::u16string Key;
  std::uint16_t Type = 1;
  std::string Value;
  // Set by hand rather than taken from Value.size(), because the two differ for text: "1.0" gives
  // 8 bytes in Value but a ValueLength of 4.
  std::uint16_t ValueLength = 0;
  std::vector<Block> Children;
};

// Writes the low byte first whatever the host's byte order, then a zero unit, so callers must not
// add a terminator themselves.
void appendUnits(std::string& out, const std::u16string& text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
  out.append(2, '\0');
}

// The outer remainder turns a full 4 into 0 when the size is already aligned: size 38 gets 2
// bytes, size 40 none.
void pad(std::string& out) { out.append((blockAlignment - out.size() % blockAlignment) % blockAlignment, '\0'); }

// Appends the block; false when it would be longer than its 16-bit length.
bool emit(std::string& out, const Block& block) {
  // Padding goes in before the start is noted, so the gap after a sibling counts in the parent's
  // length but not in the sibling's own.
  pad(out);
  const std::size_t start = out.size();
  // The header is reserved as zeros and filled in last, since the length is known only once the
  // children are written.
  out.append(6, '\0');
  appendUnits(out, block.Key);
  pad(out);
  out += block.Value;
  for (const Block& child : block.Children) {
    if (!emit(out, child)) return false;
  }
  const std::size_t length = out.size() - start;
  // On failure the partial output stays in `out`, so the caller must discard it.
  if (length > 0xFFFF) return false;
  // The pointer is taken only after the last append, because growing the string may move its
  // storage and leave an earlier pointer dangling.
  auto* head = reinterpret_cast<std::uint8_t*>(&out[start]);
  little_endian::put16(head, static_cast<std::uint16_t>(length));
  little_endian::put16(head + 2, block.ValueLength);
  little_endian::put16(head + 4, block.Type);
  return true;
}

// Widens byte by byte, which is right only for characters below 0x80; the callers pass fixed ASCII
// names.
std::u16string ascii(const char* text) {
  std::u16string units;
  for (; *text != '\0'; ++text) units.push_back(static_cast<char16_t>(*text));
  return units;
}

// Strict UTF-8 to UTF-16: no overlong forms, surrogates or values past
// U+10FFFF.
bool toUtf16(const std::string& text, std::u16string& units) {
  units.clear();
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::uint32_t code;
    std::size_t length;
    if (lead < 0x80) {
      code = lead;
      // Leads 0x80 to 0xC1 fall through to the refusal below: they are continuation bytes, or
      // could only start an overlong two-byte form.
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F;
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07;
      length = 4;
    } else {
      return false;
    }
    // Checked before the loop so that a sequence cut off by the end of the text is refused instead
    // of read past.
    if (length > text.size() - at) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[at + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // The lead byte alone cannot exclude these cases: E0 9F BF, for example, decodes to 0x7FF,
    // which belongs in two bytes.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    if (code >= 0x10000) {
      // Values past 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
      // from the upper ten bits and 0xDE00 from the lower ten.
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    at += length;
  }
  return true;
}

std::string fixedFileInfo(std::uint32_t fileHigh, std::uint32_t fileLow, std::uint32_t productHigh,
                          std::uint32_t productLow) {
  // Thirteen 32-bit fields make 52 bytes, the value length BuildVersionResource writes for the
  // root; the two must change together.
  const std::uint32_t fields[] = {fixedSignature, fixedStructureVersion, fileHigh, fileLow, productHigh, productLow,
                                  fileFlagsMask,  0,                     fileOs,   fileTypeApplication, 0, 0, 0};
  std::string bytes(sizeof fields, '\0');
  for (std::size_t k = 0; k < sizeof fields / sizeof fields[0]; ++k) {
    little_endian::put32(reinterpret_cast<std::uint8_t*>(&bytes[4 * k]), fields[k]);
  }
  return bytes;
}

// UTF-16 units to UTF-8; false for a surrogate without its other half.
bool toUtf8(const std::u16string& units, std::string& text) {
  text.clear();
  for (std::size_t at = 0; at < units.size(); ++at) {
    std::uint32_t code = units[at];
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (at + 1 == units.size() || units[at + 1] < 0xDC00 || units[at + 1] > 0xDFFF) return false;
      // Advances `at` past the low half, so the loop's own increment moves on to the next
      // character.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[++at] - 0xDC00);
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | code >> 12);
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | code >> 18);
      text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

// One block read back: where its value and its children lie within the
// resource, [ValueAt, ChildrenAt) and [ChildrenAt, End).
struct ReadBlock {
  std::u16string Key;
  std::size_t ValueAt = 0;
  std::size_t ChildrenAt = 0;
  std::size_t End = 0;
  std::uint16_t ValueLength = 0;
};

// The reading counterpart of pad. The result can lie past the block or the resource, so callers
// clamp it or test it before reading there.
std::size_t aligned(std::size_t at) { return at + (blockAlignment - at % blockAlignment) % blockAlignment; }

// Does no bounds check: the caller must know that two bytes remain at `at`.
std::uint16_t unitAt(const std::string& bytes, std::size_t at) {
  return little_endian::get16(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
}

// The block at `at`, which must end by `limit`; false when its length or
// its key do not fit there. `valueBytes` tells how the value's length
// counts: bytes for the root, whose value is binary, else UTF-16 units
// (only the root's children are placed after it).
bool readBlock(const std::string& bytes, std::size_t at, std::size_t limit, bool valueBytes, ReadBlock& block) {
  // The order matters: with `at` past `limit` the unsigned subtraction would wrap to a huge
  // number.
  if (at > limit || limit - at < 6) return false;
  const std::size_t length = unitAt(bytes, at);
  if (length < 6 || length > limit - at) return false;
  block.End = at + length;
  block.ValueLength = unitAt(bytes, at + 2);
  block.Key.clear();
  std::size_t cursor = at + 6;
  while (true) {
    // The cursor never passes End, so this difference cannot wrap; a key without a terminator
    // inside the block ends here.
    if (block.End - cursor < 2) return false;
    const char16_t unit = static_cast<char16_t>(unitAt(bytes, cursor));
    cursor += 2;
    if (unit == 0) break;
    block.Key.push_back(unit);
  }
  // Clamped because a block may end right after its key without padding; the value is then empty
  // and starts at End.
  block.ValueAt = std::min(aligned(cursor), block.End);
  const std::size_t valueSize = valueBytes ? block.ValueLength : std::size_t{0};
  if (valueSize > block.End - block.ValueAt) return false;
  block.ChildrenAt = std::min(aligned(block.ValueAt + valueSize), block.End);
  return true;
}

}  // namespace

// Reads the first table of the first StringFileInfo block and ignores further ones. A resource
// without such a block, or with an empty one, succeeds with no strings; on failure `strings` is
// left empty too.
std::string ReadVersionStrings(const std::string& bytes, std::vector<std::pair<std::string, std::string>>& strings) {
  strings.clear();
  const std::string damaged = "the version resource is damaged: ";
  ReadBlock root;
  if (!readBlock(bytes, 0, bytes.size(), true, root) || root.Key != ascii("VS_VERSION_INFO")) {
    return damaged + "it does not start with a VS_VERSION_INFO block inside it";
  }
  for (std::size_t at = root.ChildrenAt; at < root.End;) {
    ReadBlock child;
    if (!readBlock(bytes, at, root.End, false, child)) return damaged + "a block runs past the tree";
    // Moved on before the key is tested, so that skipping another kind of block still advances the
    // loop.
    at = aligned(child.End);
    if (child.Key != ascii("StringFileInfo")) continue;
    ReadBlock table;
    if (child.ChildrenAt >= child.End) return {};
    if (!readBlock(bytes, child.ChildrenAt, child.End, false, table)) {
      return damaged + "its string table runs past StringFileInfo";
    }
    for (std::size_t entryAt = table.ChildrenAt; entryAt < table.End;) {
      ReadBlock entry;
      if (!readBlock(bytes, entryAt, table.End, false, entry)) {
        strings.clear();
        return damaged + "a string runs past its table";
      }
      entryAt = aligned(entry.End);
      // The value runs to its terminator or to the block's end: compilers
      // disagree on whether wValueLength counts the terminator, or bytes.
      std::u16string value;
      for (std::size_t unit = entry.ValueAt; entry.End - unit >= 2; unit += 2) {
        const char16_t c = static_cast<char16_t>(unitAt(bytes, unit));
        if (c == 0) break;
        value.push_back(c);
      }
      std::string key, text;
      if (!toUtf8(entry.Key, key) || !toUtf8(value, text)) {
        strings.clear();
        return damaged + "a string is not UTF-16 text";
      }
      strings.emplace_back(key, text);
    }
    return {};
  }
  return {};
}

const std::vector<std::string>& VersionStringKeys() {
  static const std::vector<std::string> keys = {"CompanyName",     "FileDescription",  "FileVersion",
                                                "ProductName",     "ProductVersion",   "LegalCopyright",
                                                "OriginalFilename", "InternalName",    "Comments"};
  return keys;
}

// Matches without regard to case and returns the listed spelling, so "fileversion" becomes
// "FileVersion"; an unknown key gives an empty string.
std::string CanonicalVersionKey(const std::string& key) {
  for (const std::string& known : VersionStringKeys()) {
    if (known.size() != key.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < key.size() && same; ++k) {
      same = std::tolower(static_cast<unsigned char>(key[k])) == std::tolower(static_cast<unsigned char>(known[k]));
    }
    if (same) return known;
  }
  return {};
}

// Takes one to four numbers of at most 65535, missing ones counting as 0: "1.2.3" gives high
// 0x00010002 and low 0x00030000. An empty part, as in "1.", is refused, and the outputs are
// written only on success.
bool ParseDottedVersion(const std::string& text, std::uint32_t& high, std::uint32_t& low) {
  std::uint32_t parts[4] = {0, 0, 0, 0};
  std::size_t count = 0, at = 0;
  while (true) {
    if (count == 4) return false;
    std::size_t digits = 0;
    std::uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      // Tested after each digit, so a long run of digits cannot overflow the 32-bit value.
      if (value > 0xFFFF) return false;
      ++at;
      ++digits;
    }
    if (digits == 0) return false;
    parts[count++] = value;
    if (at == text.size()) break;
    if (text[at] != '.') return false;
    ++at;
  }
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

// Assigns `bytes` only on success, so a failed build leaves the caller's data as it was.
std::string BuildVersionResource(const std::vector<std::pair<std::string, std::string>>& strings,
                                 std::string& bytes) {
  Block table{ascii("040904B0"), 1, {}, 0, {}};
  std::uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  for (const auto& [given, value] : strings) {
    const std::string key = CanonicalVersionKey(given);
    if (key.empty()) return "unknown version key '" + given + "'";
    std::u16string units;
    if (!toUtf16(value, units)) return "the value of " + key + " is not UTF-8 text";
    // Keeps the count with its terminator within the 16-bit length field; emit still checks the
    // size of the whole block.
    if (units.size() >= 0x7FFF) return "the value of " + key + " is too long for a version resource";
    // Text that is not a plain dotted number, such as "1.0 beta", is kept as a string while the
    // numeric version becomes 0. Resetting it also drops the number of an earlier duplicate.
    if (key == "FileVersion" && !ParseDottedVersion(value, fileHigh, fileLow)) fileHigh = fileLow = 0;
    if (key == "ProductVersion" && !ParseDottedVersion(value, productHigh, productLow)) productHigh = productLow = 0;
    Block string{ascii(key.c_str()), 1, {}, static_cast<std::uint16_t>(units.size() + 1), {}};
    appendUnits(string.Value, units);
    bool replaced = false;
    // A repeated key takes the later value but keeps its first position, so the table holds each
    // key once.
    for (Block& earlier : table.Children) {
      if (earlier.Key == string.Key) {
        earlier = string;
        replaced = true;
      }
    }
    if (!replaced) table.Children.push_back(std::move(string));
  }
  Block translation{ascii("Translation"), 0, std::string(4, '\0'), 4, {}};
  little_endian::put16(reinterpret_cast<std::uint8_t*>(&translation.Value[0]), usEnglish);
  little_endian::put16(reinterpret_cast<std::uint8_t*>(&translation.Value[2]), unicodeCodePage);

  // The key ends at byte 38 and is padded to 40; the 52-byte value then ends at 92, already
  // aligned for the first child.
  Block root{ascii("VS_VERSION_INFO"), 0, fixedFileInfo(fileHigh, fileLow, productHigh, productLow), 52, {}};
  root.Children.push_back(Block{ascii("StringFileInfo"), 1, {}, 0, {table}});
  root.Children.push_back(Block{ascii("VarFileInfo"), 1, {}, 0, {translation}});
  std::string out;
  if (!emit(out, root)) return "the version strings are too long: a version resource holds at most 64 KB";
  bytes = std::move(out);
  return {};
}

std::vector<TOrder> ReplaceVersionOrders(const TResourceSection& section, const std::string& bytes) {
  const TResourceid type = TResourceid::Numeric(rtVersion);
  const TResource* first = section.FirstOfType(type);
  std::vector<TOrder> orders;
  // The unset id and language match every version resource, so this order is listed ahead of the
  // addition, whose resource it would match as well.
  orders.push_back(RemoveOrder(type, TResourceid(), TResourceid(), "the program's version resource"));
  // Reuses the id and language of the resource that comes first, or id 1 and US English when the
  // program has none.
  orders.push_back(AddBytesOrder(type, first != nullptr ? first->Id : TResourceid::Numeric(1),
                                 first != nullptr ? first->Language : usEnglish, bytes, "the version resource"));
  return orders;
}
