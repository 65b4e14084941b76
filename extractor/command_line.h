// The engine's command line: the window's own commands run headlessly, for
// scripts and unattended installs. The same switches on Windows and Linux:
//
//   -l                 list the entries and the totals
//   -t                 read every entry and check its CRC-32, writing nothing
//   -x [NAME...]       extract all entries, or the named ones
//   -o DIR, -oDIR      destination folder (default: the current folder);
//                      also --output DIR, --output=DIR
//   -e                 without the stored folders
//   -y | -n            overwrite | skip existing files (default: ask; no
//                      answer, or no input, keeps the file, and the run ends
//                      with status 1 after saying how many were kept)
//   --archive FILE     the archive: RCDATA 1 of FILE when it is a Windows
//                      program, FILE itself otherwise; also --archive=FILE
//   --run-after        with -x of every entry: start the program the
//                      settings name once every entry succeeded
//   --codepage N       the code page of names stored without the UTF-8
//                      flag that nothing else decodes; before the one the
//                      settings name (one this system cannot read is bad
//                      usage)
//   -p PASSWORD        the password of encrypted entries
//   --password-file FILE  the same, the first line of FILE without its end
//   --                 what follows is a NAME
//   -h, --help, /?     --version
//
// Messages go to standard error and start with the program's name; a usage
// error is one line naming the fault and pointing to --help. Exit status: 0
// every entry succeeded, 1 some entry failed or existing files were kept
// without an answer, or the program to run could not be started, 2 the
// archive is missing, cannot be loaded, locked or opened, or is empty, 3
// the user cancelled (the settings' message or the silent progress), 7 bad
// usage. A program the settings run and wait for ends the run with its own
// exit status, once every entry succeeded.
//
// The settings a program carries (common/program_settings.h) apply to its
// own archive only: with --archive another program's are not read.
#pragma once

#include <cstdio>
#include <string>

#include "common/engine_contract.h"
#include "extractor/extraction.h"
#include "ui/controls.h"

using contract::exitArchiveFailed;
using contract::exitCancelled;
using contract::exitEntryFailed;
using contract::exitSuccess;
using contract::exitUsage;

// The application of a console run: no messages to handle, questions asked
// on the standard streams.
class ConsoleApplication : public ui::TApplication {
 public:
  ConsoleApplication(std::FILE* input, std::FILE* output) : input_(input), output_(output) {}
  // Starts every line it prints.
  std::string programName = "selvik";
  // Questions that found nobody to answer them (no input, or its end).
  unsigned unanswered = 0;
  void ProcessMessages() override {}
  ui::Answer Confirm(const std::string& text) override;
  void Information(const std::string& text) override;
  bool ChooseFolder(const std::string& title, std::string& folder) override { return false; }
  void CloseMainWindow() override {}

 private:
  std::FILE* input_;
  std::FILE* output_;
};

// Runs the switches in argv[1..]. `ownArchive` finds the archive when no
// --archive is given (the program's own resource on Windows); null makes
// --archive required. `ownResources` finds the settings and the language
// table the program carries with its own archive.
int runSelvikCommandLine(int argc, char** argv, ConsoleApplication& application,
                         ArchiveLocator ownArchive, const std::string& programPath,
                         ResourceFinder ownResources = nullptr);

// The settings' silent mode, once the program's settings and messages are
// read: every entry to `destination` (the settings' own, expanded) with its
// folders, replacing files already there, then the run command. The exit
// status as the command line's.
int extractSilently(EngineCommands& commands, const std::string& destination);

// The exit status of the commands run.
int exitStatusOf(const EngineCommands& commands, unsigned unanswered);
