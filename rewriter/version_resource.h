// A program's version resource (RT_VERSION, the VS_VERSIONINFO tree that
// Explorer's Details tab and GetFileVersionInfo read) written from a list of
// strings.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rewriter/insert_file_resource.h"
#include "rewriter/resource_section.h"

// The string keys a version resource may be given, spelled as Windows reads
// them.
const std::vector<std::string>& VersionStringKeys();

// The key as spelled in VersionStringKeys() when `key` is one of them in any
// letter case, else an empty string.
std::string CanonicalVersionKey(const std::string& key);

// "1", "1.2", "1.2.3" or "1.2.3.4", each part a decimal number up to 65535:
// the two 32-bit halves of a fixed version (missing parts 0). False for any
// other text.
bool ParseDottedVersion(const std::string& text, std::uint32_t& high, std::uint32_t& low);

// The bytes of a VS_VERSIONINFO holding `strings` (UTF-8 keys and values, in
// the order given, a key given twice taking its last value) in one string
// table for U.S. English, Unicode; its fixed file and product versions from
// the FileVersion and ProductVersion strings when they are dotted numbers,
// else 0. Returns an empty string, or why the strings cannot be written (a
// key that is not one of VersionStringKeys(), a value that is not UTF-8, a
// resource past the 64 KB its lengths can describe) with `bytes` unchanged.
std::string BuildVersionResource(const std::vector<std::pair<std::string, std::string>>& strings,
                                 std::string& bytes);

// The strings of the first string table of a VS_VERSIONINFO's
// StringFileInfo, keys and values as UTF-8, in the order stored. Returns an
// empty string, or why the bytes are not such a tree (a block whose length
// runs past its parent's, a key without its terminator, a value that is not
// UTF-16), `strings` then empty. A tree without strings gives none.
std::string ReadVersionStrings(const std::string& bytes, std::vector<std::pair<std::string, std::string>>& strings);

// Orders replacing every version resource the program holds by `bytes`,
// under the id and language of the first (id 1, U.S. English when it has
// none).
std::vector<TOrder> ReplaceVersionOrders(const TResourceSection& section, const std::string& bytes);
