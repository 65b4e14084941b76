#include "archive/entry_name.h"

#include "archive/zip_reader.h"
#include "platform/platform.h"

failure::Reason convertEntryName(const std::string& stored, std::uint32_t flags, std::string& converted) {
  if (stored.find('\0') != std::string::npos) return failure::Reason::zeroByteInName;
  if (flags & zipFlagUtf8Name) {
    if (!platform::isValidUtf8(stored)) return failure::Reason::invalidUtf8Name;
    converted = stored;
  } else {
    converted = platform::cp437ToUtf8(stored);
  }
  return failure::Reason::none;
}
