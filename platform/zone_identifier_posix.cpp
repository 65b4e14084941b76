// POSIX file systems record no zone.
#include "platform/zone_identifier.h"

namespace platform {

std::string readZoneIdentifier(const std::string&) { return std::string(); }

bool writeZoneIdentifier(const std::string&, const std::string&) { return false; }

void followZoneIdentifier(const std::string&, const std::string&) {}

}  // namespace platform
