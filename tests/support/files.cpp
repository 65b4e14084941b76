#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace ziptest {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool isWritable(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

void removeTree(const fs::path& path) {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
  fs::remove_all(path, ignored);
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  const testing::TestInfo& test = *tests.current_test_info();
  const std::size_t run = std::hash<std::string>()(tests.original_working_dir());
  std::string name = prefix + "-" + test.test_suite_name() + "." + test.name() + "-" + std::to_string(run % 1000000007u);
  for (char& c : name) {
    if (c == '/') c = '_';  // parameterised tests
  }
  path_ = fs::temp_directory_path() / name;
  removeTree(path_);
  fs::create_directories(path_);
  path_ = fs::canonical(path_);
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

}  // namespace ziptest
