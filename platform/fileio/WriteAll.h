#pragma once

#include <sys/types.h>

#include <cstddef>

namespace fileio {

/// Writes all `size` bytes at the descriptor's position, going on after short writes and
/// interrupted calls. False when a write fails (errno tells why, ENOSPC for a full disk) or
/// writes nothing; what was written before stays written.
bool WriteAll(int fd, const void* data, std::size_t size);

/// As WriteAll, at `offset` in the file, leaving the descriptor's position where it was.
bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset);

}  // namespace fileio
