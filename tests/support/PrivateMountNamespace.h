#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

/// Exit code of InPrivateMountNamespace when the system refuses a private mount namespace
/// (or the body finds it cannot mount): the test skips.
constexpr int kNoPrivateMount = 77;

/// Runs `body` in a child process whose mount changes stay its own, e.g. a small tmpfs to
/// fill the disk; the child's exit code is the result (128 + signal when it was killed).
inline int InPrivateMountNamespace(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(kNoPrivateMount);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
