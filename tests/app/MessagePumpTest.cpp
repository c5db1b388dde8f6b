#include "CameraSession.h"
#include "ui/MessagePump.h"
#include "ui/StandardDialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

/// Receives QEvent::User events and runs `onEvent` for each.
class Target : public QObject {
public:
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    ++delivered;
    if (onEvent) onEvent();
    return true;
  }
  int delivered = 0;
  std::function<void()> onEvent;
};

class MessagePump : public ::testing::Test {
protected:
  void SetUp() override { StandardDialogs::EnsureApplication(); }
  void TearDown() override { QCoreApplication::removePostedEvents(&target); }
  void Post() { QCoreApplication::postEvent(&target, new QEvent(QEvent::User)); }
  Target target;
};

TEST_F(MessagePump, DispatchesEveryPendingEventAndSaysItIsPumpingMeanwhile) {
  int seenPumping = 0;
  int seenDepthTwo = 0;
  target.onEvent = [&] {
    seenPumping += CMessagePump::IsPumping() ? 1 : 0;
    if (target.delivered == 1) {  // a nested pump, as a handler inside a transfer may run
      Post();
      CMessagePump::Pump(32);
      seenDepthTwo += CMessagePump::IsPumping() ? 1 : 0;
    }
  };
  Post();
  Post();
  Post();
  EXPECT_FALSE(CMessagePump::IsPumping());
  PumpMessages(10000);
  EXPECT_EQ(target.delivered, 4);
  EXPECT_EQ(seenPumping, 4);
  EXPECT_EQ(seenDepthTwo, 1) << "the outer pump still runs after the nested one ends";
  EXPECT_FALSE(CMessagePump::IsPumping());
}

TEST_F(MessagePump, ReturnsAtOnceWhenNothingIsPending) {
  const auto start = std::chrono::steady_clock::now();
  PumpMessages(60000);
  // Far below the minute it was allowed: it did not wait for the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(MessagePump, StopsAtTheDeadlineWhenEventsKeepComing) {
  target.onEvent = [&] { Post(); };  // always one more pending
  Post();
  PumpMessages(20);
  EXPECT_GT(target.delivered, 1);
  EXPECT_FALSE(CMessagePump::IsPumping());
}

}  // namespace
