#pragma once

#include <unistd.h>

#include <utility>

namespace fileio {

/// Owns one open file descriptor and closes it when destroyed; -1 means none. Movable, not
/// copyable, so a descriptor is closed exactly once.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  /// Gives up ownership without closing; the caller closes what this returns.
  int Release() { return std::exchange(fd_, -1); }
  /// Closes the descriptor held (if any) and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
  }
  /// Closes the descriptor now and reports close's result: false (errno set) when the
  /// system reports a late write error. True when nothing was open.
  bool Close() {
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fd_ = -1;
};

}  // namespace fileio
