/*
 * Ends the process on an error: it closes and removes the files registered so far, puts the alias
 * into the message and hands it to the current reporter. The registered files, the alias and the
 * reporter are globals used without a lock. A caller registers a file while it must not be left
 * behind and forgets it once that no longer holds.
 */
#include "rewriter/fatal_error.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/replace_file.h"

namespace {

void reportToStandardError(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
}

TFatalReporter reporter = reportToStandardError;

struct PartialOutput {
  // Points at the owner's stream variable, not at the stream itself, so that variable must stay
  // valid until it is forgotten or FatalError has run.
  std::FILE** Stream;
  std::string Path;
};
std::vector<PartialOutput> partialOutputs;
std::vector<std::string> cleanupFiles;
std::string aliasPath, aliasLabel;

}  // namespace

TFatalReporter SetFatalErrorReporter(TFatalReporter next) {
  TFatalReporter previous = reporter;
  reporter = next != nullptr ? next : reportToStandardError;
  return previous;
}

void RegisterPartialOutput(std::FILE** stream, const std::string& path) {
  partialOutputs.push_back({stream, path});
}

void ForgetPartialOutput(std::FILE** stream) {
  partialOutputs.erase(std::remove_if(partialOutputs.begin(), partialOutputs.end(),
                                      [stream](const PartialOutput& output) { return output.Stream == stream; }),
                       partialOutputs.end());
}

void SetFatalErrorAlias(const std::string& path, const std::string& label) {
  aliasPath = path;
  aliasLabel = label;
}

void RegisterCleanupFile(const std::string& path) { cleanupFiles.push_back(path); }

void ForgetCleanupFile(const std::string& path) {
  cleanupFiles.erase(std::remove(cleanupFiles.begin(), cleanupFiles.end(), path), cleanupFiles.end());
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

void FatalError(const std::string& message) {
  // Clean up before reporting: a message box may wait for the user for a
  // long time, and a reporter may leave by throwing.
  std::vector<PartialOutput> outputs;
  // Swapping empties the list first, so a second call after a reporter has thrown does not touch
  // these streams again.
  outputs.swap(partialOutputs);
  for (PartialOutput& output : outputs) {
    if (*output.Stream != nullptr) {
      std::fclose(*output.Stream);
      *output.Stream = nullptr;
    }
    RemoveFile(output.Path);
  }
  std::vector<std::string> files;
  files.swap(cleanupFiles);
  for (const std::string& file : files) RemoveFile(file);

  std::string text = message;
  if (!aliasPath.empty()) {
    // The search resumes behind the inserted label; a label that contains the path would otherwise
    // be replaced again without end.
    for (std::size_t at = text.find(aliasPath); at != std::string::npos; at = text.find(aliasPath, at + aliasLabel.size())) {
      text.replace(at, aliasPath.size(), aliasLabel);
    }
  }
  reporter(text);
  std::exit(1);
}
