#pragma once

#include <chrono>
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
  /// Queues `job` for when the thread is awake anyway: waking a sleeping thread costs the
  /// caller some ten microseconds (far more on a virtual machine), which work that may wait,
  /// such as closing what a walk is done with, need not cost it. The job runs after the jobs
  /// before it, at the latest about kNap after the thread's last job ended; a thread asleep
  /// for longer is woken for it.
  std::future<void> PostUnhurried(std::packaged_task<void()> job);

  /// How long the thread waits for unhurried jobs once it has nothing to do, before it sleeps
  /// until a job comes.
  static constexpr std::chrono::milliseconds kNap{20};

private:
  enum class State { kRunning, kNapping, kAsleep };

  /// Queues `job`, starting the thread with the first one; a napping thread is told when
  /// `hurried`, a sleeping one always.
  std::future<void> Queue(std::packaged_task<void()> job, bool hurried);
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_work;  // a job that should not wait was queued, or the end came
  std::deque<std::packaged_task<void()>> m_jobs;
  State m_state = State::kRunning;
  bool m_hurried = false;  // a job was posted with Post since the thread last ran out of jobs
  bool m_ending = false;
  std::thread m_thread;
};
