#include "builder/conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "rewriter/fatal_error.h"
#include "rewriter/insert_file_resource.h"

namespace builder {

std::string FolderPart(const std::string& path) {
  const std::size_t folderEnd = path.find_last_of("\\:/");
  return folderEnd == std::string::npos ? std::string() : path.substr(0, folderEnd + 1);
}

std::size_t ExtensionStart(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  return dot != std::string::npos && dot >= FolderPart(path).size() ? dot : std::string::npos;
}

std::string OutputPathFor(const std::string& zipPath) {
  return zipPath.substr(0, ExtensionStart(zipPath)) + ".exe";
}

std::string SuccessText(const std::string& exePath) {
  return exePath + "\r\nsuccefully created.\r\n" + "Distribute 'selvik.lng' file for multilangue support";
}

namespace {

// Writes the engine to `path`; messages name the program being made.
std::string writeEngine(const std::string& path, const std::string& program, const EngineImage& engine) {
  std::FILE* stream = std::fopen(path.c_str(), "wb");
  if (stream == nullptr) return "Cannot create the program " + program + ": " + std::strerror(errno);
  const bool written = std::fwrite(engine.Data, 1, engine.Size, stream) == engine.Size;
  const bool closed = std::fclose(stream) == 0;
  if (written && closed) return {};
  std::remove(path.c_str());
  return "Cannot write the program " + program + ": the disk may be full";
}

}  // namespace

std::string ConvertZip(const std::string& zipPath, const std::string& exePath, const EngineImage& engine) {
  if (zipPath.empty()) return "No zip file is named.";
  if (platform::isFolder(zipPath)) {
    return zipPath + " is a folder, not a zip file.";
  }
  std::uint32_t length = 0;
  switch (LengthOf(zipPath, length)) {
    case TFileLength::cannotOpen:
      return "Cannot open the zip file " + zipPath + ": " + std::strerror(errno);
    case TFileLength::tooLarge:
      return "The zip file " + zipPath + " is 2 GiB or larger, which a program cannot hold.";
    case TFileLength::measured:
      break;
  }
  if (zipPath == exePath || platform::sameFile(zipPath, exePath)) {
    return "The program " + exePath + " would replace the zip file itself; rename the zip file first.";
  }

  // The engine is written under a name of its own and the program made
  // from it goes to the output path in one rename: a file already there is
  // replaced only by a finished program, and stays as it was when anything
  // fails.
  const std::string staging = exePath + ".part";
  RegisterCleanupFile(staging);
  const std::string failure = writeEngine(staging, exePath, engine);
  if (failure.empty()) {
    SetFatalErrorAlias(staging, "the engine program");
    InsertFileResource(staging, zipPath, 1, exePath);
    SetFatalErrorAlias("", "");
    std::remove(staging.c_str());
  }
  ForgetCleanupFile(staging);
  return failure;
}

}  // namespace builder
