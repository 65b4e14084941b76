#include "archive/entry_name.h"

#include "archive/zip_reader.h"
#include "platform/platform.h"

bool convertEntryName(const std::string& stored, std::uint32_t flags, std::string& converted) {
  if (stored.find('\0') != std::string::npos) return false;
  converted = stored;
  return (flags & zipFlagUtf8Name) ? platform::utf8ToAnsi(converted)
                                   : platform::oemToAnsi(converted);
}
