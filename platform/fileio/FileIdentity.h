#pragma once

#include <sys/stat.h>

#include <optional>

namespace fileio {

/// Which file a name or a descriptor refers to: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  static FileIdentity Of(const struct stat& info) { return {info.st_dev, info.st_ino}; }
  /// The file the name refers to (a link itself, not followed); nothing when there is none.
  static std::optional<FileIdentity> OfName(const char* path) {
    struct stat info {};
    if (::lstat(path, &info) != 0) return std::nullopt;
    return Of(info);
  }
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace fileio
