// How the rewriter stops on an error: one routine that reports the message
// and ends the process with a failure status. The program installs how the
// message reaches the user (standard error for the console builder, a
// message box for the window); a test or fuzz harness may install a reporter
// that leaves by throwing instead of returning.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

using TFatalReporter = void (*)(const std::string& message);

// Installs the reporter; nullptr restores the default (the message and a
// line end on standard error). Returns the previous one.
TFatalReporter SetFatalErrorReporter(TFatalReporter reporter);

// Removes every file registered below, reports the message, then ends the
// process with exit status 1. Never returns (unless the reporter throws).
[[noreturn]] void FatalError(const std::string& message);

// Files that a failed conversion must not leave behind. A file being written
// is registered with the stream that writes it, so that it can be closed
// before it is removed (Windows cannot remove an open file); the slot is
// cleared when that happens.
void RegisterPartialOutput(std::FILE** stream, const std::string& path);
void ForgetPartialOutput(std::FILE** stream);
void RegisterCleanupFile(const std::string& path);
void ForgetCleanupFile(const std::string& path);

// Messages name `path` as `label` instead (the builder works on a file of
// its own making, which means nothing to the user). An empty path ends it.
void SetFatalErrorAlias(const std::string& path, const std::string& label);

// The hexadecimal form numbers take in messages ("0x1F4").
std::string Hex(std::uint32_t value);

