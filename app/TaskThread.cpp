/*
 * Runs posted jobs one at a time on a thread that the first job starts. Queue and Run share the
 * job deque, the state and the flags under one mutex. Once out of jobs, Run naps for kNap, woken
 * early only by a hurried job or the end, then sleeps until any job comes. The destructor sets
 * m_ending, and Run drains the queue before it returns.
 */
#include "TaskThread.h"

#include <utility>

CTaskThread::~CTaskThread() {
  {
    const std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_work.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

std::future<void> CTaskThread::Post(std::packaged_task<void()> job) {
  return Queue(std::move(job), true);
}

std::future<void> CTaskThread::PostUnhurried(std::packaged_task<void()> job) {
  return Queue(std::move(job), false);
}

std::future<void> CTaskThread::Queue(std::packaged_task<void()> job, bool hurried) {
  std::future<void> done = job.get_future();
  bool tell = false;
  {
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    // Stays set until Run next runs out of jobs, so the nap's predicate sees a hurried job even
    // when the notify came before the wait.
    m_hurried = m_hurried || hurried;
    // A running thread finds the job when its current one ends; a napping one at the end of
    // its nap, unless the job should not wait.
    tell = m_state == State::kAsleep || (hurried && m_state == State::kNapping);
  }
  if (tell) m_work.notify_one();
  return done;
}

void CTaskThread::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_jobs.empty()) {
      if (m_ending) return;
      m_hurried = false;
      m_state = State::kNapping;
      m_work.wait_for(lock, kNap, [this] { return m_ending || m_hurried; });
      if (m_jobs.empty() && !m_ending) {
        m_state = State::kAsleep;
        m_work.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
      }
      m_state = State::kRunning;
      continue;
    }
    std::packaged_task<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // The lock is released while the job runs, so jobs can be posted meanwhile; the packaged_task
    // puts any exception into its future.
    lock.unlock();
    job();
    lock.lock();
  }
}
