#pragma once

#include <functional>
#include <thread>

/// SIGINT and SIGTERM as a request to stop, for as long as the object lives. The handler
/// only notes the signal and writes a byte to a pipe; a thread of the object's own reads it
/// and calls `onStop` there (once), so `onStop` may do what a handler may not. A second
/// signal of the same kind ends the process as the default action does. The handlers before
/// are put back when the object goes.
class CStopSignals {
public:
  explicit CStopSignals(std::function<void()> onStop);
  ~CStopSignals();
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;

  /// Whether a stop signal came.
  static bool Received();

private:
  std::function<void()> m_onStop;
  int m_pipe[2] = {-1, -1};
  std::thread m_watcher;
};
