#include "tests/support/temporary_folder.h"

#include <cstdlib>

namespace ziptest {
namespace {

#ifdef _WIN32
const char temporaryVariable[] = "TMP";
void setVariable(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
void clearVariable(const char* name) { _putenv_s(name, ""); }
#else
const char temporaryVariable[] = "TMPDIR";
void setVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void clearVariable(const char* name) { unsetenv(name); }
#endif

}  // namespace

TemporaryFolderAt::TemporaryFolderAt(const std::filesystem::path& folder) {
  const char* value = std::getenv(temporaryVariable);
  had_ = value != nullptr;
  if (had_) previous_ = value;
  setVariable(temporaryVariable, folder.string());
}

TemporaryFolderAt::~TemporaryFolderAt() {
  if (had_) {
    setVariable(temporaryVariable, previous_);
  } else {
    clearVariable(temporaryVariable);
  }
}

}  // namespace ziptest
