#include "TransferPace.h"
#include "WalkProgress.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = CTransferPace::Clock;

/// The line a walk at item `index` of `count` shows with the pace measured so far.
std::string LineAt(const CTransferPace& pace, int index, int count) {
  WalkProgress progress;
  progress.itemIndex = index;
  progress.itemCount = count;
  progress.bytesPerSecond = pace.BytesPerSecond();
  progress.secondsLeft = pace.SecondsLeft();
  return ProgressLine(progress);
}

TEST(TransferPace, TheLineCountsFirstThenAddsSpeedAndTimeLeftOnceMeasured) {
  const Clock::time_point start{};
  CTransferPace pace;
  pace.Start(start);
  EXPECT_EQ(LineAt(pace, 0, 0), "") << "nothing to count";

  pace.Update(start + 100ms, 0, 500, 10, 1'000'000);
  EXPECT_EQ(LineAt(pace, 0, 500), "1 of 500") << "too early for an estimate";
  EXPECT_LT(pace.SecondsLeft(), 0);

  // 10 s for 50 pictures of 2 MB: 10 MB/s, 450 pictures or 90 s to go.
  pace.Update(start + 10s, 50, 500, 0, 100'000'000);
  EXPECT_EQ(LineAt(pace, 50, 500), "51 of 500, 10.0 MB/s, about 2 min left");

  // The estimate holds for a second while the count moves on.
  pace.Update(start + 10s + 500ms, 51, 500, 50, 103'000'000);
  EXPECT_EQ(LineAt(pace, 51, 500), "52 of 500, 10.0 MB/s, about 2 min left");

  pace.Update(start + 99s, 496, 500, 0, 990'000'000);
  EXPECT_EQ(LineAt(pace, 496, 500), "497 of 500, 10.0 MB/s, about 5 s left");

  // The end of the walk stands past the last item: the count stays at N.
  pace.Update(start + 100s, 500, 500, 100, 1'000'000'000);
  EXPECT_EQ(LineAt(pace, 500, 500), "500 of 500, 10.0 MB/s, about 5 s left");

  pace.Start(start + 200s);
  EXPECT_EQ(LineAt(pace, 0, 500), "1 of 500") << "a new transfer starts afresh";
}

TEST(TransferPace, LongTransfersShowHoursAndMinutes) {
  const Clock::time_point start{};
  CTransferPace pace;
  pace.Start(start);
  pace.Update(start + 60s, 9, 1000, 0, 9'000'000);
  EXPECT_EQ(LineAt(pace, 9, 1000), "10 of 1000, 0.1 MB/s, about 1 h 50 min left");
}

}  // namespace
