/*
 * Renames without overwriting an existing target, falling back to link then unlink where the
 * no-replace rename is not supported.
 */
#include "fileio/MoveWithoutReplacing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace fileio {

bool MoveWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // Only "not supported" errors fall back; EEXIST and every other failure end the move here.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(from, to) != 0) return false;
  if (::unlink(from) == 0) return true;
  const int error = errno;
  ::unlink(to);
  errno = error;
  return false;
}

}  // namespace fileio
