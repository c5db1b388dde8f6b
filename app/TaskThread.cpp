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
  std::future<void> done = job.get_future();
  {
    const std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
  }
  m_work.notify_one();
  return done;
}

void CTaskThread::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
    if (m_jobs.empty()) return;
    std::packaged_task<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}
