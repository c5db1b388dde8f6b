#include "fileio/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace fileio {
namespace {

/// The loop both writers share; `writeSome(data, size, done)` is one write call.
template <typename WriteSome>
bool WriteLoop(const void* data, std::size_t size, WriteSome writeSome) {
  const char* next = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = writeSome(next + done, size - done, done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      // Only a broken device writes nothing without an error; looping would never end.
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
  return WriteLoop(data, size, [fd](const char* from, std::size_t count, std::size_t) {
    return ::write(fd, from, count);
  });
}

bool WriteAllAt(int fd, const void* data, std::size_t size, off_t offset) {
  return WriteLoop(data, size, [fd, offset](const char* from, std::size_t count, std::size_t done) {
    return ::pwrite(fd, from, count, offset + static_cast<off_t>(done));
  });
}

}  // namespace fileio
