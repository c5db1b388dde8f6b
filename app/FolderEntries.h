#pragma once

#include <dirent.h>

#include <array>
#include <cstddef>
#include <string_view>

/// Calls `visit(name, type)` for each entry of the folder open as `fd` but "." and "..", with
/// the entry's d_type (DT_UNKNOWN where the file system does not tell). Reads the entries
/// straight from the descriptor, from its current offset, without a DIR stream: no copy of
/// the descriptor, which matters where a walk lists many small folders. False when the
/// folder could not be read to its end.
template <typename Visit>
bool ForEachFolderEntry(int fd, Visit visit) {
  alignas(dirent64) std::array<char, 32768> buffer;
  for (;;) {
    const ssize_t bytes = ::getdents64(fd, buffer.data(), buffer.size());
    if (bytes == 0) return true;
    if (bytes < 0) return false;
    for (std::size_t offset = 0; offset < static_cast<std::size_t>(bytes);) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + offset);
      offset += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(name, entry->d_type);
    }
  }
}
