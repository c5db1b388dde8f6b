#pragma once

#include "fileio/ContentHash.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cdsdk {

/// How a backend's copy of an item ended.
enum class CopyOutcome {
  kCopied,       ///< the data ended; the caller checks that it is as long as listed
  kStopped,      ///< the progress callback asked to stop
  kReadFailed,   ///< the camera's data could not be read
  kReadDenied,   ///< the camera or card refused to give the file: permission denied
  kWriteFailed,  ///< the copy could not be written (the target's WriteError says why)
};

/// Where a download goes: an open file, written from its start, and the content hash of
/// what it holds so far. The data passes through the hash as it is written; data a library
/// writes into the descriptor itself is read back (from the page cache) by CatchUp.
class CopyTarget {
public:
  /// `fd` is open for reading and writing, empty, and stays owned by the caller.
  explicit CopyTarget(int fd) : fd_(fd) {}

  int Descriptor() const { return fd_; }
  /// Writes `size` bytes after those written so far and hashes them; false when the write
  /// fails (WriteError tells why).
  bool Append(const void* data, std::size_t size);
  /// Hashes what was written into the descriptor without Append, up to the file's end;
  /// false when it cannot be read back.
  bool CatchUp();
  /// Bytes written and hashed so far.
  std::uint64_t Bytes() const { return bytes_; }
  fileio::ContentDigest Digest() const { return hasher_.Digest(); }
  /// The errno of the write that failed; 0 when none did.
  int WriteError() const { return writeError_; }

private:
  int fd_;
  std::uint64_t bytes_ = 0;
  int writeError_ = 0;
  fileio::ContentHasher hasher_;
};

/// The largest chunk a copy reads at a time: the chunk goes through the hash and is written
/// while it is still in the processor's cache. Copies in chunks of 1 MB took from a tenth
/// more to three times the processor time of copies in chunks of 256 KB, page cache and all,
/// on the machines measured.
constexpr std::size_t kCopyChunkBytes = std::size_t{256} << 10;

/// Told the bytes copied so far; returns false to stop.
using ChunkDone = std::function<bool(std::uint64_t doneBytes)>;

/// Appends the data of the open file `source` to `target`, from its start up to its end or
/// `limit` bytes, `chunkBytes` at a time, telling `chunkDone` after each chunk. A file
/// without read permission gives kReadDenied only from its opening, which is the caller's.
CopyOutcome AppendFile(int source, CopyTarget& target, std::uint64_t limit, std::size_t chunkBytes,
                       const ChunkDone& chunkDone);

}  // namespace cdsdk
