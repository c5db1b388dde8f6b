#pragma once

#include <signal.h>
#include <sys/resource.h>

/// Limits the size of files this process writes for the life of the object, so writes fail
/// part-way as on a full disk: a write that crosses the limit is cut short there and the
/// next one fails with EFBIG (the signal that would end the process is ignored meanwhile).
class ScopedFileSizeLimit {
public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
};
