// Folder creation on top of each system's single-level call.
#include "common/paths.h"
#include "platform/platform.h"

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

}  // namespace platform
