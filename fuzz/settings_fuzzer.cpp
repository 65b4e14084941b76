// libFuzzer target: every input is taken as the SETTINGS resource of a
// produced program, as the engine reads it at start, and what was read is
// driven through the rest of the settings code.
//
// Beyond what the sanitizers see, the target aborts when settings read from
// the input do not survive being written and read again (what the builder
// writes must be what the engine reads), or when a run command's program is
// taken although it would lie outside the destination.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/paths.h"
#include "common/program_settings.h"
#include "fuzz/fuzz_support.h"

namespace {

[[noreturn]] void broken(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  fuzz_support::report("settings_fuzzer", format, args);
  va_end(args);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  settings::ProgramSettings read;
  std::string reason;
  if (!settings::ParseSettings(reinterpret_cast<const char*>(data), size, read, reason)) {
    if (reason.empty()) broken("a refused text without a reason");
    if (!read.empty()) broken("a refused text changed the settings");
    return 0;
  }
  const std::string written = settings::FormatSettings(read);
  settings::ProgramSettings again;
  std::string againReason;
  if (!settings::ParseSettings(written.data(), written.size(), again, againReason) || !againReason.empty() ||
      again.title != read.title || again.dest != read.dest || again.run != read.run ||
      again.message != read.message || again.runWait != read.runWait || again.silent != read.silent) {
    broken("settings read do not survive being written and read again: %s", againReason.c_str());
  }
  settings::CheckSettings(read);
  settings::KnownFolders folders;
  folders.temp = "C:\\Temp\\";
  folders.desktop = "C:\\Desktop";
  folders.programDir = "D:\\";
  folders.name = "setup";
  std::string destination, missing;
  settings::ExpandDestination(read.dest, folders, destination, missing);
  std::string program, arguments;
  if (settings::SplitRunCommand(read.run, program, arguments) &&
      (program.empty() || paths::leadsOutside(program) != failure::Reason::none)) {
    broken("a run command's program outside the destination was taken: %s", program.c_str());
  }
  return 0;
}
