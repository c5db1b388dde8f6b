/*
 * Groups the given folder descriptors by the device that fstat reports for each. A file system
 * holding two or more of them gets a single syncfs, but only when SyncfsFlushesEverything vouches
 * for its kind. Every folder whose file system was not flushed that way then gets its own fsync,
 * so one result covers all of them.
 */
#include "fileio/FolderFlush.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace fileio {

bool SyncfsFlushesEverything(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool FlushFolders(std::span<const int> folders) {
  struct FileSystem {
    dev_t device = 0;
    int descriptor = -1;  // of one of its folders
    int folders = 0;
    bool flushed = false;
  };
  constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::vector<FileSystem> fileSystems;
  // Maps each folder to its slot in fileSystems. kUnknown remains for a -1 or a failed fstat, and
  // such a folder, unless negative, still gets its own fsync below.
  std::vector<std::size_t> fileSystemOf(folders.size(), kUnknown);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    struct stat info {};
    if (folders[i] < 0 || ::fstat(folders[i], &info) != 0) continue;
    const auto known = std::find_if(fileSystems.begin(), fileSystems.end(),
                                    [&](const FileSystem& f) { return f.device == info.st_dev; });
    // Taken before push_back: a new device yields size(), which is exactly its slot once pushed,
    // and `known` is not used after the push.
    fileSystemOf[i] = static_cast<std::size_t>(known - fileSystems.begin());
    if (known == fileSystems.end())
      fileSystems.push_back({info.st_dev, folders[i], 1, false});
    else
      ++known->folders;
  }
  // One flush commits every folder's entries and empties the disk's cache once for all of
  // them; a flush that reports an error leaves each folder to its own.
  for (FileSystem& fileSystem : fileSystems)
    fileSystem.flushed = fileSystem.folders > 1 && SyncfsFlushesEverything(fileSystem.descriptor) &&
                         ::syncfs(fileSystem.descriptor) == 0;
  bool all = true;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (folders[i] < 0) continue;
    if (fileSystemOf[i] != kUnknown && fileSystems[fileSystemOf[i]].flushed) continue;
    // For example, folders {a, b, -1} on one ext4 device: a successful syncfs covers a and b, so
    // neither is fsynced; had syncfs failed, both would be.
    if (::fsync(folders[i]) != 0) all = false;
  }
  return all;
}

}  // namespace fileio
