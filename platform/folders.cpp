// Folder creation on top of each system's single-level call.
#include "common/paths.h"
#include "platform/platform.h"
#include "platform/private_folder.h"

namespace platform {

void createFolderPath(const std::string& folder) {
  std::string path = folder;
  while (!path.empty() && paths::isSeparator(path.back())) path.pop_back();
  if (path.empty() || (path.size() == 2 && path[1] == ':')) return;
  if (pathKind(path) == PathKind::folder) return;
  std::size_t parent = path.size();
  while (parent > 0 && !paths::isSeparator(path[parent - 1])) --parent;
  if (parent > 0) createFolderPath(path.substr(0, parent));
  createFolder(path);
}

bool createPrivateFolder(std::string& path) {
  // The names need no secret: each is created exclusively, and one made in
  // advance only moves this folder on to the next.
  const unsigned seed = uniqueSeed();
  const std::size_t length = path.size();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    if (attempt > 0) {
      // '.' and six letters, four bits each.
      char suffix[] = ".aaaaaa";
      unsigned value = seed + attempt * 40503u;
      for (int letter = 6; letter > 0; --letter, value >>= 4) suffix[letter] = static_cast<char>('a' + (value & 15));
      path.resize(length);
      path += suffix;
    }
    bool taken = false;
    if (createOwnerOnlyFolder(path, taken)) return true;
    if (!taken) return false;
  }
  return false;
}

}  // namespace platform
