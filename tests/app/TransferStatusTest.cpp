#include "TransferStatus.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = CTransferStatus::Clock;

TEST(TransferStatus, CountsFirstThenAddsSpeedAndTimeLeftOnceMeasured) {
  const Clock::time_point start{};
  CTransferStatus status;
  status.Start(start);
  EXPECT_EQ(status.Title(), "Pixferry");

  status.Update(start + 100ms, 0, 500, 10, 1'000'000);
  EXPECT_EQ(status.Title(), "Pixferry - 1 of 500") << "too early for an estimate";

  // 10 s for 50 pictures of 2 MB: 10 MB/s, 450 pictures or 90 s to go.
  status.Update(start + 10s, 50, 500, 0, 100'000'000);
  EXPECT_EQ(status.Title(), "Pixferry - 51 of 500, 10.0 MB/s, about 2 min left");

  // The estimate holds for a second while the count moves on.
  status.Update(start + 10s + 500ms, 51, 500, 50, 103'000'000);
  EXPECT_EQ(status.Title(), "Pixferry - 52 of 500, 10.0 MB/s, about 2 min left");

  status.Update(start + 99s, 496, 500, 0, 990'000'000);
  EXPECT_EQ(status.Title(), "Pixferry - 497 of 500, 10.0 MB/s, about 5 s left");

  // The end of the volume reports the item after the last one: the count stays at N.
  status.Update(start + 100s, 500, 500, 100, 1'000'000'000);
  EXPECT_EQ(status.Title(), "Pixferry - 500 of 500, 10.0 MB/s, about 5 s left");

  status.Start(start + 200s);
  EXPECT_EQ(status.Title(), "Pixferry") << "a new transfer starts afresh";
}

TEST(TransferStatus, LongTransfersShowHoursAndMinutes) {
  const Clock::time_point start{};
  CTransferStatus status;
  status.Start(start);
  status.Update(start + 60s, 9, 1000, 0, 9'000'000);
  EXPECT_EQ(status.Title(), "Pixferry - 10 of 1000, 0.1 MB/s, about 1 h 50 min left");
}

}  // namespace
