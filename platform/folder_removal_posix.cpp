// POSIX: below the folder's own descriptor, with openat and unlinkat, so
// that no step is taken through a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_removal.h"
#include "platform/posix_paths.h"

namespace platform {

namespace {

// The contents of the folder open as `folder`, then the folder `name` in
// `parent` itself; nothing is followed: a link is an entry like a file.
bool removeBelow(int parent, const std::string& name, const std::string& shown, std::string& leftBehind, int depth) {
  const int folder =
      depth < deepestListed ? openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (folder < 0) {
    if (depth >= deepestListed && unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0) return true;
    if (leftBehind.empty()) leftBehind = shown;
    return false;
  }
  DIR* listing = fdopendir(folder);
  if (listing == nullptr) {
    close(folder);
    if (leftBehind.empty()) leftBehind = shown;
    return false;
  }
  bool all = true;
  while (const dirent* entry = readdir(listing)) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    struct stat about;
    if (fstatat(folder, child.c_str(), &about, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = shown + "/" + child;
    if (S_ISDIR(about.st_mode)) {
      all = removeBelow(folder, child, path, leftBehind, depth + 1) && all;
    } else if (unlinkat(folder, child.c_str(), 0) != 0) {
      if (leftBehind.empty()) leftBehind = path;
      all = false;
    }
  }
  closedir(listing);
  if (all && unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
    if (leftBehind.empty()) leftBehind = shown;
    all = false;
  }
  return all;
}

}  // namespace

bool removeFolderTree(const std::string& path, std::string& leftBehind) {
  leftBehind.clear();
  return removeBelow(AT_FDCWD, nativePath(path), path, leftBehind, 0);
}

}  // namespace platform
