#pragma once

#include "fileio/AtomicFileWriter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cdsdk {

/// Flushes complete copies to the disk and names them on a thread of its own, beside the
/// caller, which meanwhile reads the next pictures. Copies wait until a batch of them is
/// together (kBatchCopies, or kBatchBytes of data), until someone waits for one, or for
/// kBatchDelay at most, and a batch takes one flush of the file system for all of its copies
/// (AtomicFileWriter::CommitTogether): a flush commits the file system's journal and empties
/// the disk's cache, which costs about as much for one picture as for many. The delay keeps
/// a slow camera's pictures named as they come, so a crash loses little more than the
/// picture being read. The thread starts with the first copy.
class CopyFlusher {
public:
  static constexpr std::size_t kBatchCopies = 8;
  static constexpr std::uint64_t kBatchBytes = std::uint64_t{32} << 20;
  static constexpr std::chrono::milliseconds kBatchDelay{50};

  CopyFlusher() = default;
  /// Names what is queued, then ends the thread.
  ~CopyFlusher();
  CopyFlusher(const CopyFlusher&) = delete;
  CopyFlusher& operator=(const CopyFlusher&) = delete;

  /// Queues `file` (created, `sizeBytes` written, not committed) for its
  /// Commit(`modifiedTime`). The future gives 0 once the file is flushed and named, else the
  /// errno of the failure (the file is then gone).
  std::future<int> Submit(std::unique_ptr<fileio::AtomicFileWriter> file, std::int64_t modifiedTime,
                          std::uint64_t sizeBytes);
  /// Starts on the copies queued now without waiting for a whole batch: someone waits for
  /// one of them.
  void Hurry();
  /// Returns once every copy queued so far is named or failed.
  void WaitUntilIdle();

private:
  struct Copy {
    std::unique_ptr<fileio::AtomicFileWriter> file;
    std::int64_t modifiedTime = 0;
    std::promise<int> named;
  };
  void Run();
  bool BatchReady() const;

  std::mutex mutex_;
  std::condition_variable work_;  // a copy was queued, someone waits, or the thread should end
  std::condition_variable idle_;  // the queue ran empty and no batch is being flushed
  std::vector<Copy> queue_;
  std::chrono::steady_clock::time_point oldestQueued_;
  std::uint64_t queuedBytes_ = 0;
  bool hurry_ = false;
  bool flushing_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace cdsdk
