// The temporary folder the programs ask the system for, pointed elsewhere
// for a test: the tests' scratch folders lie in the real one.
#pragma once

#include <filesystem>
#include <string>

namespace ziptest {

// Points the temporary folder at `folder` while it lives (POSIX: TMPDIR;
// Windows: TMP, which GetTempPathW and GetTempPath2W read first), and puts
// the old value back.
class TemporaryFolderAt {
 public:
  explicit TemporaryFolderAt(const std::filesystem::path& folder);
  ~TemporaryFolderAt();
  TemporaryFolderAt(const TemporaryFolderAt&) = delete;
  TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

 private:
  std::string previous_;
  bool had_ = false;
};

}  // namespace ziptest
