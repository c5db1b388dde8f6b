#include "OrientationWorker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace {

// The worker yields the processor to the user-interface thread when both want it (the
// window answers first); when the window is idle, as it mostly is during a download, the
// worker still gets all it asks for. Threads it starts inherit this.
constexpr int kWorkerNiceness = 10;

}  // namespace

COrientationWorker::COrientationWorker(TurnFunction turn) : m_turn(std::move(turn)) {}

COrientationWorker::~COrientationWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_work.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void COrientationWorker::Submit(std::string path, fileio::FileIdentity copy) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back({std::move(path), copy});
    if (!m_thread.joinable()) m_thread = std::thread(&COrientationWorker::Run, this);
  }
  m_work.notify_one();
}

bool COrientationWorker::WaitUntilDone(unsigned milliseconds) {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [this] { return m_queue.empty() && !m_turning; });
}

int COrientationWorker::Failures() const {
  std::lock_guard lock(m_mutex);
  return m_failures;
}

void COrientationWorker::ResetFailures() {
  std::lock_guard lock(m_mutex);
  m_failures = 0;
}

void COrientationWorker::Run() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNiceness);  // best effort
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_ending || !m_queue.empty(); });
    if (m_queue.empty()) return;  // ending, and nothing left to turn
    const Picture picture = std::move(m_queue.front());
    m_queue.pop_front();
    m_turning = true;
    lock.unlock();
    const bool turned = m_turn(picture.path.c_str(), picture.copy);
    lock.lock();
    m_turning = false;
    if (!turned) ++m_failures;
    if (m_queue.empty()) m_idle.notify_all();
  }
}
