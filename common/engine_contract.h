// What the builder writes into a produced program and the engine reads back,
// and the statuses both kinds of program end with: each written here once.
// The resource scripts cannot include C++ and say the same in their own
// syntax (apps/CMakeLists.txt writes the builder's "SFX" line).
#pragma once

#include <cstdint>

#include "common/pe_format.h"

namespace contract {

// Every resource below is RT_RCDATA.
constexpr std::uint32_t resourceType = pe::rcdataType;
// The zip archive of a produced program.
constexpr std::uint32_t archiveId = 1;
// The sender's choices (common/program_settings.h) and the language table
// the builder carries into a produced program, by name.
constexpr char settingsName[] = "SETTINGS";
constexpr char16_t settingsName16[] = u"SETTINGS";
constexpr char languageName[] = "LANGUAGE";
constexpr char16_t languageName16[] = u"LANGUAGE";
// The engine inside the Windows builder, in French as it always was.
constexpr char engineName[] = "SFX";
constexpr std::uint16_t engineLanguage = 1036;
// The language file a produced program looks for beside itself; it comes
// before the table it carries.
constexpr char languageFileName[] = "selvik.lng";

// Exit statuses. The engine: 0 every entry succeeded, 1 some entry failed,
// existing files were kept without an answer or the program to run could
// not be started, 2 the archive is missing, cannot be loaded, locked or
// opened, or is empty, 3 the user cancelled. The builder: 0 written, 1 not.
// Both: 7 the command line is wrong.
enum : int {
  exitSuccess = 0,
  exitEntryFailed = 1,
  exitArchiveFailed = 2,
  exitCancelled = 3,
  exitUsage = 7,
};

}  // namespace contract
