#include "TaskThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// Jobs that note their names in the order they ran.
class RunOrder {
public:
  std::packaged_task<void()> Job(std::string name) {
    return std::packaged_task<void()>([this, name = std::move(name)] {
      const std::lock_guard lock(m_mutex);
      m_ran += name;
    });
  }
  std::string Ran() {
    const std::lock_guard lock(m_mutex);
    return m_ran;
  }

private:
  std::mutex m_mutex;
  std::string m_ran;
};

// Far beyond the nap: a job that never runs fails instead of hanging.
constexpr auto kSurely = 10s;

TEST(TaskThread, AnUnhurriedJobRunsWhetherTheThreadIsBusyNappingOrAsleep) {
  RunOrder order;
  CTaskThread thread;
  // Busy: queued behind a job that is still running.
  std::promise<void> release;
  std::future<void> running = thread.Post(
      std::packaged_task<void()>([wait = release.get_future().share()] { wait.wait(); }));
  std::future<void> behind = thread.PostUnhurried(order.Job("a"));
  release.set_value();
  ASSERT_EQ(behind.wait_for(kSurely), std::future_status::ready);
  // Napping: just done with its jobs.
  ASSERT_EQ(thread.PostUnhurried(order.Job("b")).wait_for(kSurely), std::future_status::ready);
  // Asleep: long done.
  std::this_thread::sleep_for(CTaskThread::kNap * 3);
  ASSERT_EQ(thread.PostUnhurried(order.Job("c")).wait_for(kSurely), std::future_status::ready);
  EXPECT_EQ(order.Ran(), "abc");
}

TEST(TaskThread, JobsRunInTheOrderPostedHurriedOrNot) {
  RunOrder order;
  {
    CTaskThread thread;
    thread.Post(order.Job("1")).wait();
    // The thread naps now: the unhurried job waits for the hurried one, then both run.
    thread.PostUnhurried(order.Job("2"));
    ASSERT_EQ(thread.Post(order.Job("3")).wait_for(kSurely), std::future_status::ready);
    // Still queued when the thread ends: run before it does.
    thread.PostUnhurried(order.Job("4"));
  }
  EXPECT_EQ(order.Ran(), "1234");
}

}  // namespace
