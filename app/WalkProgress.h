#pragma once

#include <cstdint>
#include <string>

/// Where a walk over the camera stands: what the window's bars and title show, and what a
/// line of text on a terminal shows ("37 of 500, 12.1 MB/s, about 2 min left").
struct WalkProgress {
  int itemsPercent = 0;  ///< the upper bar: share of the items dealt with, 0..100
  int itemPercent = 0;   ///< the lower bar: how far the current item is, 0..100
  int itemIndex = 0;     ///< 0-based position of the current item among all the items
  int itemCount = 0;     ///< the items of all the camera's cards, as the cards report them
  /// Bytes of the flagged items dealt with (copied, found in the folder, failed), the
  /// current one's share included, and of all flagged items.
  std::uint64_t bytesDone = 0;
  std::uint64_t bytesTotal = 0;
  /// How fast pictures are copied, and the time the walk still needs, once measured (a
  /// downloading walk after a few seconds); 0 and negative until then.
  double bytesPerSecond = 0;
  double secondsLeft = -1;
};

/// "37 of 500" (the current item's 1-based number, at most the count) while the pace is
/// measured, then "37 of 500, 12.1 MB/s, about 2 min left"; "" without items.
std::string ProgressLine(const WalkProgress& progress);
