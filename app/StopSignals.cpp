#include "StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

std::atomic<bool> g_received{false};
std::atomic<int> g_pipeWrite{-1};
struct sigaction g_previous[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

extern "C" void NoteStop(int) {
  const int saved = errno;
  g_received.store(true);
  const int fd = g_pipeWrite.load();
  if (fd >= 0) {
    const char byte = 's';
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

CStopSignals::CStopSignals(std::function<void()> onStop) : m_onStop(std::move(onStop)) {
  if (::pipe2(m_pipe, O_CLOEXEC) != 0) return;
  g_pipeWrite.store(m_pipe[1]);
  m_watcher = std::thread([this] {
    char byte = 0;
    ssize_t got = 0;
    do {
      got = ::read(m_pipe[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    // 's' from the handler; the end of the pipe when the object goes.
    if (got == 1 && byte == 's' && m_onStop) m_onStop();
  });
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on; the first signal resets the action, so a second one ends the
  // process at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &action, &g_previous[i]);
}

CStopSignals::~CStopSignals() {
  if (m_pipe[1] < 0) return;
  for (int i = 0; i < 2; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_pipeWrite.store(-1);
  const char byte = 'e';
  [[maybe_unused]] const ssize_t written = ::write(m_pipe[1], &byte, 1);
  if (m_watcher.joinable()) m_watcher.join();
  ::close(m_pipe[0]);
  ::close(m_pipe[1]);
}

bool CStopSignals::Received() { return g_received.load(); }
