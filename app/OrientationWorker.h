#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fileio/ContentHash.h"
#include "fileio/FileIdentity.h"

/// Turns downloaded pictures upright on threads of its own, several at a time, so that
/// turning keeps pace with a camera that delivers faster than one processor turns and the
/// next download does not wait for the decoding and encoding of the last pictures. The
/// threads run at a low priority, so the window answers first. Only paths wait in the queue:
/// at most one picture per thread is in memory at any time. Hand-over and waiting happen on
/// one thread (the user-interface thread); the turning runs on the workers'.
class COrientationWorker {
public:
  /// Turns the picture at a path, when the name still refers to `copy` (the file the
  /// transfer wrote); false when it could not be turned. Called on several threads at once.
  using TurnFunction = std::function<bool(const char* path, const fileio::FileIdentity& copy)>;

  /// How many pictures are turned at once by default: one a processor the window does not
  /// need, at least two (a picture of one camera takes longer to turn than to download), and
  /// at most four, so that the pictures in memory at once stay few.
  static unsigned DefaultThreads();

  explicit COrientationWorker(TurnFunction turn, unsigned threads = DefaultThreads());
  /// Turns what is still queued, then ends the threads.
  ~COrientationWorker();
  COrientationWorker(const COrientationWorker&) = delete;
  COrientationWorker& operator=(const COrientationWorker&) = delete;

  /// Queues the picture `copy` at `path` and returns at once; the threads start with the
  /// first. With `content`, the picture is turned only while `copy` still holds exactly
  /// that (a copy an earlier transfer left unturned), else it counts as not turned.
  void Submit(std::string path, fileio::FileIdentity copy,
              std::optional<fileio::ContentDigest> content = std::nullopt);
  /// True once every picture handed over has been turned (or failed to be); waits at most
  /// `milliseconds` for that.
  bool WaitUntilDone(unsigned milliseconds);
  /// How many pictures handed over since the last ResetFailures could not be turned.
  int Failures() const;
  void ResetFailures();

private:
  void Run();

  TurnFunction m_turn;
  unsigned m_threadCount;
  mutable std::mutex m_mutex;
  std::condition_variable m_work;  // a path was queued, or the workers should end
  std::condition_variable m_idle;  // the queue ran empty and nothing is being turned
  struct Picture {
    std::string path;
    fileio::FileIdentity copy;
    std::optional<fileio::ContentDigest> content;
  };
  std::deque<Picture> m_queue;
  unsigned m_turning = 0;
  bool m_ending = false;
  int m_failures = 0;
  std::vector<std::thread> m_threads;
};
