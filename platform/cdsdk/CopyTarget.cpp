/*
 * Writes a download into a descriptor while hashing it, and copies an open file into it chunk by
 * chunk. Append writes at offset bytes_ and hashes the same bytes, so the count and the digest
 * follow every successful Append. CatchUp hashes bytes that appear past bytes_ without going
 * through Append. AppendFile feeds each chunk it reads through Append and turns errors into a
 * CopyOutcome.
 */
#include "CopyTarget.h"

#include "fileio/WriteAll.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace cdsdk {
namespace {

constexpr std::size_t kReadBackBytes = 1 << 20;

}  // namespace

bool CopyTarget::Append(const void* data, std::size_t size) {
  // A failed write neither hashes nor counts anything, so bytes_ still marks where the next write
  // goes.
  if (!fileio::WriteAllAt(fd_, data, size, static_cast<off_t>(bytes_))) {
    writeError_ = errno;
    return false;
  }
  hasher_.Update(data, size);
  bytes_ += size;
  return true;
}

bool CopyTarget::CatchUp() {
  std::unique_ptr<unsigned char[]> buffer;
  for (;;) {
    if (!buffer) {
      // Most calls find nothing new; they cost one read and no buffer.
      unsigned char probe = 0;
      const ssize_t got = ::pread(fd_, &probe, 1, static_cast<off_t>(bytes_));
      if (got < 0 && errno == EINTR) continue;
      // Zero bytes means nothing is past bytes_, which is success; any other read error is a
      // failure.
      if (got <= 0) return got == 0;
      buffer = std::make_unique<unsigned char[]>(kReadBackBytes);
    }
    const ssize_t got = ::pread(fd_, buffer.get(), kReadBackBytes, static_cast<off_t>(bytes_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    hasher_.Update(buffer.get(), static_cast<std::size_t>(got));
    bytes_ += static_cast<std::uint64_t>(got);
  }
}

CopyOutcome AppendFile(int source, CopyTarget& target, std::uint64_t limit, std::size_t chunkBytes,
                       const ChunkDone& chunkDone) {
  ::posix_fadvise(source, 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto buffer = std::make_unique<unsigned char[]>(chunkBytes);
  std::uint64_t done = 0;
  // With a limit of 600 KB and 256 KB chunks, the reads ask for 256, 256 and then 88 KB.
  while (done < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, limit - done));
    const ssize_t got = ::pread(source, buffer.get(), want, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // EACCES and EPERM become kReadDenied; every other read error is kReadFailed.
    if (got < 0)
      return errno == EACCES || errno == EPERM ? CopyOutcome::kReadDenied
                                               : CopyOutcome::kReadFailed;
    if (got == 0) break;  // the file ended early; the caller sees it in the size
    if (!target.Append(buffer.get(), static_cast<std::size_t>(got)))
      return CopyOutcome::kWriteFailed;
    done += static_cast<std::uint64_t>(got);
    // The callback gets the total copied so far, not the size of this chunk.
    if (!chunkDone(done)) return CopyOutcome::kStopped;
  }
  return CopyOutcome::kCopied;
}

}  // namespace cdsdk
