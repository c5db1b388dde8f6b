/*
 * Flushes and names queued file copies in batches on one worker thread. Submit queues an
 * uncommitted writer with a promise under mutex_ and starts the thread on the first call. Run
 * waits until a batch is ready or kBatchDelay has passed since the oldest queued copy. It then
 * takes the whole queue, commits it with one CommitTogether call outside the lock, and settles
 * each promise with 0 or an errno. Hurry, WaitUntilIdle and the destructor wake Run early; ending_
 * makes it flush what remains and return.
 */
#include "CopyFlusher.h"

#include <cerrno>
#include <utility>

namespace cdsdk {

CopyFlusher::~CopyFlusher() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::future<int> CopyFlusher::Submit(std::unique_ptr<fileio::AtomicFileWriter> file,
                                     std::int64_t modifiedTime, std::uint64_t sizeBytes) {
  std::promise<int> named;
  std::future<int> outcome = named.get_future();
  {
    std::lock_guard lock(mutex_);
    // Only the first copy into an empty queue sets the time, so the delay counts from the oldest
    // copy in the batch.
    if (queue_.empty()) oldestQueued_ = std::chrono::steady_clock::now();
    queue_.push_back({std::move(file), modifiedTime, std::move(named)});
    queuedBytes_ += sizeBytes;
    // Starting the thread under the lock means only one thread is ever created.
    if (!thread_.joinable()) thread_ = std::thread(&CopyFlusher::Run, this);
  }
  work_.notify_one();
  return outcome;
}

void CopyFlusher::Hurry() {
  {
    std::lock_guard lock(mutex_);
    // With nothing queued, the copy waited for is in the batch being flushed.
    hurry_ = !queue_.empty();
  }
  work_.notify_one();
}

void CopyFlusher::WaitUntilIdle() {
  Hurry();
  std::unique_lock lock(mutex_);
  // Hurry comes first so this wait does not sit out the batch delay.
  idle_.wait(lock, [this] { return queue_.empty() && !flushing_; });
}

bool CopyFlusher::BatchReady() const {
  return !queue_.empty() &&
         (hurry_ || ending_ || queue_.size() >= kBatchCopies || queuedBytes_ >= kBatchBytes);
}

void CopyFlusher::Run() {
  std::vector<Copy> batch;
  std::vector<fileio::AtomicFileWriter::CommitRequest> requests;
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;  // ending, and nothing left to name
    // The batch gathers until it is full or hurried, or its time is up.
    work_.wait_until(lock, oldestQueued_ + kBatchDelay, [this] { return BatchReady(); });
    batch.swap(queue_);
    queuedBytes_ = 0;
    hurry_ = false;
    flushing_ = true;
    lock.unlock();
    requests.clear();
    for (Copy& copy : batch) requests.push_back({copy.file.get(), copy.modifiedTime, false});
    fileio::AtomicFileWriter::CommitTogether(requests);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const int error = batch[i].file->Error();
      // A copy that failed without an errno from its writer reports EIO.
      batch[i].named.set_value(requests[i].committed ? 0 : error != 0 ? error : EIO);
    }
    batch.clear();  // closes what failed
    lock.lock();
    flushing_ = false;
    // Copies queued during the flush keep waiters blocked until a later batch empties the queue.
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace cdsdk
