#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

/// One thread kept for many short jobs, run one at a time in the order they were posted, so
/// that a job done for every walk over the camera does not pay for starting a thread.
class CTaskThread {
public:
  CTaskThread() = default;
  /// Runs what is still queued, then ends the thread.
  ~CTaskThread();
  CTaskThread(const CTaskThread&) = delete;
  CTaskThread& operator=(const CTaskThread&) = delete;

  /// Queues `job` and returns at once; the future is ready once the job has run. The thread
  /// starts with the first job.
  std::future<void> Post(std::packaged_task<void()> job);

private:
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_work;  // a job was queued, or the thread should end
  std::deque<std::packaged_task<void()>> m_jobs;
  bool m_ending = false;
  std::thread m_thread;
};
