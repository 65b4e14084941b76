// Small file helpers shared by the tests that look at what extraction or a
// conversion wrote, and the folder each such test works in.
#pragma once

#include <filesystem>
#include <string>

namespace ziptest {

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
bool isWritable(const std::filesystem::path& path);

// Removes `path` and everything below it, read-only files and folders too
// (Windows refuses to remove them otherwise); errors are ignored.
void removeTree(const std::filesystem::path& path);

// A folder of the running test's own, empty when made and removed with all
// it holds when the fixture ends. Its name comes from the test's name and
// the folder the test binary was started in, so that it is the same in the
// test's death-test children (on Windows each runs the test again in a new
// process up to the statement that must die, and what it writes is where
// the test then looks) and differs between tests run side by side (ctest
// runs each test in a process of its own, checkouts have builds of their
// own).
class ScratchFolder {
 public:
  // `prefix` starts the folder's name; the path is canonical.
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace ziptest
