#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "fileio/FileIdentity.h"

/// Turns downloaded pictures upright on a thread of its own, one at a time and in the order
/// they were handed over, so that the next download does not wait for the decoding and
/// encoding of the last picture. Only paths wait in the queue: at most one picture is in
/// memory at any time. Hand-over and waiting happen on one thread (the user-interface
/// thread); the turning runs on the worker's.
class COrientationWorker {
public:
  /// Turns the picture at a path, when the name still refers to `copy` (the file the
  /// transfer wrote); false when it could not be turned.
  using TurnFunction = std::function<bool(const char* path, const fileio::FileIdentity& copy)>;

  explicit COrientationWorker(TurnFunction turn);
  /// Turns what is still queued, then ends the thread.
  ~COrientationWorker();
  COrientationWorker(const COrientationWorker&) = delete;
  COrientationWorker& operator=(const COrientationWorker&) = delete;

  /// Queues the picture `copy` at `path` and returns at once; the thread starts with the
  /// first.
  void Submit(std::string path, fileio::FileIdentity copy);
  /// True once every picture handed over has been turned (or failed to be); waits at most
  /// `milliseconds` for that.
  bool WaitUntilDone(unsigned milliseconds);
  /// How many pictures handed over since the last ResetFailures could not be turned.
  int Failures() const;
  void ResetFailures();

private:
  void Run();

  TurnFunction m_turn;
  mutable std::mutex m_mutex;
  std::condition_variable m_work;  // a path was queued, or the worker should end
  std::condition_variable m_idle;  // the queue ran empty and nothing is being turned
  struct Picture {
    std::string path;
    fileio::FileIdentity copy;
  };
  std::deque<Picture> m_queue;
  bool m_turning = false;
  bool m_ending = false;
  int m_failures = 0;
  std::thread m_thread;
};
