// A folder of the program's own, made where others may write (the
// temporary folder): what it extracts and runs there nobody else prepared.
#pragma once

#include <string>

namespace platform {

// Creates a new folder that only the user running the program may open
// (Windows: a protected DACL giving the folder's owner alone full control,
// inherited by all below; POSIX: mode 0700): at `path` when nothing is
// there, else at `path` followed by '.' and a unique suffix, which `path`
// then holds; never one that was there before, nor through a link in its
// place. Its parent must exist. False when none could be made.
bool createPrivateFolder(std::string& path);

// Each system's part of it: one folder at `path`, created exclusively with
// the owner-only rights; `taken` tells that something was already there.
bool createOwnerOnlyFolder(const std::string& path, bool& taken);

// A number that differs from one process, and one moment, to the next: the
// start of the unique names this layer tries.
unsigned uniqueSeed();

}  // namespace platform
