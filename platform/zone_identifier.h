// The zone Windows records on a file that came from the internet (its Mark
// of the Web): the alternate data stream "Zone.Identifier", a small INI text
// ("[ZoneTransfer]", "ZoneId=3", and where the file came from). Office's
// protected view and SmartScreen read it: a program that extracts what it
// was downloaded with hands its zone on to every file it writes, as the
// system's own zip folders do, or those files pass for local ones.
//
// Windows keeps the stream beside the file's data, and it travels with the
// file when it is renamed; a file system without streams (FAT) has none and
// takes none. Wine keeps it as a file named "FILE:Zone.Identifier" beside
// FILE. POSIX systems have no zones: nothing is read or written.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The whole Zone.Identifier stream of the file `path` (the running
// program's own, as a rule); empty when it has none or it cannot be read.
// At most its first maximumZoneLength bytes: the zone comes first in every
// writer's form, and no sound one is longer.
std::string readZoneIdentifier(const std::string& path);
constexpr std::size_t maximumZoneLength = 65536;

// Gives the file `path` the stream `zone`, replacing one it had. False when
// it cannot (a file system without streams): the file is kept as it is, and
// its extraction has not failed.
bool writeZoneIdentifier(const std::string& path, const std::string& zone);

// After `from` was renamed to `to`: a stream the system kept apart from the
// file's data (wine's file beside it) follows it. On Windows the stream
// went with the rename and nothing is left to move.
void followZoneIdentifier(const std::string& from, const std::string& to);

}  // namespace platform
