// Deleting a folder a program made for itself, with all it holds, without
// ever reaching outside it. In files of its own: a program that never
// deletes a tree carries none of it, nor its imports.
#pragma once

#include <string>

namespace platform {

// Deletes the folder `path` and everything in it. A link or junction inside
// is deleted itself, never what it points to. A file in use is tried again
// a few times, then left; false then, with the first one left in
// `leftBehind`. Windows: by handle, each folder held against renaming while
// its contents go; POSIX: openat and unlinkat below the folder's handle.
bool removeFolderTree(const std::string& path, std::string& leftBehind);

// Each level listed takes a frame on the stack, which may be a worker
// thread's 256 KB, and a handle: the folders this deep below the one given
// are not gone through, and stay unless empty.
constexpr int deepestListed = 128;

}  // namespace platform
