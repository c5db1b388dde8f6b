#include "OrientationWorker.h"

#include "fileio/UniqueFd.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace {

// The workers yield the processor to the user-interface thread when both want it (the
// window answers first); when the window is idle, as it mostly is during a download, they
// still get all they ask for. Not idle priority: on a busy machine that would leave them
// nothing, and the transfer would wait for its last pictures without end. Threads they
// start inherit this.
constexpr int kNicenessAboveTheWindow = 10;
constexpr int kLowestPriority = 19;

/// Whether the name `path` refers to the regular file `copy` and that holds `content`.
bool HoldsContent(const char* path, const fileio::FileIdentity& copy,
                  const fileio::ContentDigest& content) {
  const fileio::UniqueFd fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  return fd.IsOpen() && ::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
         fileio::FileIdentity::Of(info) == copy && fileio::HashFile(fd.Get()) == content;
}

}  // namespace

unsigned COrientationWorker::DefaultThreads() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors > 1 ? processors - 1 : 0u, 2u, 4u);
}

COrientationWorker::COrientationWorker(TurnFunction turn, unsigned threads)
    : m_turn(std::move(turn)), m_threadCount(std::max(threads, 1u)) {}

COrientationWorker::~COrientationWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_ending = true;
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void COrientationWorker::Submit(std::string path, fileio::FileIdentity copy,
                                std::optional<fileio::ContentDigest> content) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back({std::move(path), copy, content});
    // A thread more while the queue holds more than the idle threads can take.
    if (m_threads.size() < m_threadCount && m_queue.size() + m_turning > m_threads.size())
      m_threads.emplace_back(&COrientationWorker::Run, this);
  }
  m_work.notify_one();
}

bool COrientationWorker::WaitUntilDone(unsigned milliseconds) {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [this] { return m_queue.empty() && m_turning == 0; });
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
  errno = 0;
  const int window = getpriority(PRIO_PROCESS, 0);  // this thread's, taken from the window's
  if (errno == 0)                                   // best effort
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                std::min(window + kNicenessAboveTheWindow, kLowestPriority));
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_ending || !m_queue.empty(); });
    if (m_queue.empty()) return;  // ending, and nothing left to turn
    const Picture picture = std::move(m_queue.front());
    m_queue.pop_front();
    ++m_turning;
    lock.unlock();
    const bool turned =
        (!picture.content || HoldsContent(picture.path.c_str(), picture.copy, *picture.content)) &&
        m_turn(picture.path.c_str(), picture.copy);
    lock.lock();
    --m_turning;
    if (!turned) ++m_failures;
    if (m_queue.empty() && m_turning == 0) m_idle.notify_all();
  }
}
