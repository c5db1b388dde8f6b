#pragma once

#include <cstdint>

class CProgressReceiver;

/// What the progress callback needs of the walk under way. One exists for the process,
/// because the download call gives the callback no context of its own.
struct TransferProgressState {
  /// Set by every walk that is given a receiver; cleared only when that receiver is destroyed.
  CProgressReceiver* receiver = nullptr;
  /// 0-based position of the current item among the items of all the camera's cards.
  int itemIndex = 0;
  /// Number of items the SDK reported for all the camera's cards together.
  int itemCount = 0;
  /// Size of the current item, and bytes of the pictures this walk has written before it.
  std::uint64_t itemBytes = 0;
  std::uint64_t bytesDone = 0;
  /// Set by CCameraSession::RequestStop; the callback then asks the SDK to stop.
  bool stopRequested = false;
};
TransferProgressState& TransferProgress();
