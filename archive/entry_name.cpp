#include "archive/entry_name.h"

#include <zlib.h>

#include "archive/zip_reader.h"
#include "common/little_endian.h"
#include "platform/platform.h"

namespace {

constexpr std::uint32_t unicodePathId = 0x7075;
// The host systems of "version made by" whose zip tools store UTF-8 names
// without the flag.
constexpr std::uint32_t madeOnUnix = 3;
constexpr std::uint32_t madeOnMacOs = 19;

bool isAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c > 0x7F) return false;
  }
  return true;
}

// The Unicode Path block's name when it speaks for this stored name:
// version 1, the stored name's CRC-32, then the UTF-8 name.
bool unicodePath(const std::string& stored, const std::string& centralExtra, std::string& name) {
  TExtraBlock block;
  if (!findExtraBlock(reinterpret_cast<const std::uint8_t*>(centralExtra.data()),
                      static_cast<std::uint32_t>(centralExtra.size()), unicodePathId, block) ||
      !block.whole || block.size <= 5 || block.data[0] != 1) {
    return false;
  }
  const auto storedCrc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(stored.data()), static_cast<uInt>(stored.size())));
  if (little_endian::get32(block.data + 1) != storedCrc) return false;
  name.assign(reinterpret_cast<const char*>(block.data + 5), block.size - 5);
  return name.find('\0') == std::string::npos && platform::isValidUtf8(name);
}

// The name an unflagged entry carries in an encoding of its own: its
// Unicode Path block, or the UTF-8 of a Unix or macOS zip tool.
bool ownEncoding(const std::string& stored, const TZipEntryInfo& info, const std::string& centralExtra,
                 std::string& name) {
  if (unicodePath(stored, centralExtra, name)) return true;
  const std::uint32_t madeOn = info.versionMadeBy >> 8;
  if ((madeOn == madeOnUnix || madeOn == madeOnMacOs) && !isAscii(stored) && platform::isValidUtf8(stored)) {
    name = stored;
    return true;
  }
  return false;
}

}  // namespace

bool nameNeedsCodePage(const std::string& stored, const TZipEntryInfo& info, const std::string& centralExtra) {
  std::string name;
  return !(info.flags & zipFlagUtf8Name) && !isAscii(stored) && !ownEncoding(stored, info, centralExtra, name);
}

failure::Reason convertEntryName(const std::string& stored, const TZipEntryInfo& info,
                                 const std::string& centralExtra, std::string& converted) {
  if (stored.find('\0') != std::string::npos) return failure::Reason::zeroByteInName;
  if (info.flags & zipFlagUtf8Name) {
    if (!platform::isValidUtf8(stored)) return failure::Reason::invalidUtf8Name;
    converted = stored;
    return failure::Reason::none;
  }
  if (ownEncoding(stored, info, centralExtra, converted)) return failure::Reason::none;
  return platform::legacyNameToUtf8(stored, converted) ? failure::Reason::none : failure::Reason::undecodableName;
}
