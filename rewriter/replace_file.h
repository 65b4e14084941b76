// Putting a finished file in the place of another in one step: the target is
// either the old file or the new one, never missing or half written. The C
// run-time's rename refuses an existing target on Windows, so each platform
// has its own call.
#pragma once

#include <string>

// Renames `from` to `to`, replacing `to`. False with the reason in `why`.
bool RenameReplacing(const std::string& from, const std::string& to, std::string& why);
