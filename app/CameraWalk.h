#pragma once

#include "ProgressReceiver.h"
#include "TransferPace.h"
#include "WalkProgress.h"

#include <atomic>
#include <cstdint>

/// One walk over the camera's items as its receiver and the camera SDK's progress callback
/// see it: where it stands, how fast it copies, and whether it was asked to stop. Lives on
/// the stack of the walk, on the walk's thread; while it lives it is that thread's current
/// walk (see Current).
class CCameraWalk {
public:
  /// `receiver` (may be null) is shown the walk; `stop` is the request the walk's owner
  /// sets, read whenever the walk could stop.
  CCameraWalk(CProgressReceiver* receiver, const std::atomic<bool>& stop);
  /// The walk that was current before this one is current again.
  ~CCameraWalk();
  CCameraWalk(const CCameraWalk&) = delete;
  CCameraWalk& operator=(const CCameraWalk&) = delete;

  /// The walk the SDK's progress callback belongs to: the newest one alive on the calling
  /// thread, or null.
  static CCameraWalk* Current();

  bool StopRequested() const { return m_stop.load(std::memory_order_relaxed); }
  const WalkProgress& Progress() const { return m_progress; }

  /// The walk starts (again, for the second walk of a job): nothing done, no items known,
  /// its pace not measured; shows it, both bars at 0.
  void Begin();
  /// The camera's cards report `count` items; those the walk deals with hold `bytes`.
  void SetItems(int count, std::uint64_t bytes);
  /// The walk moves on to the item at `index`, of `bytes` when the walk deals with it (0
  /// when it passes it over). The items before it count as done.
  void AtItem(int index, std::uint64_t bytes);
  /// From now on the walk measures how fast it copies (a downloading walk), from nothing
  /// copied.
  void MeasurePace();
  /// A copy of `bytes` is being read from the camera; a finished one is Copied.
  void Reading(std::uint64_t bytes);
  void Copied(std::uint64_t bytes);

  /// The current item is `percent` done: shows the walk, the upper bar at the share of the
  /// items before the current one (0 when the cards report none).
  void ItemProgress(int percent);
  /// Shows the walk with both bars set as given (a complete end: 100, 100).
  void ShowBars(int itemsPercent, int itemPercent);
  /// Shows `progress` as it is: a walk of its own inside this one (reading copies back).
  void Show(const WalkProgress& progress) const;
  /// Tells the receiver what became of one item.
  void Settled(const ItemOutcome& outcome) const;

private:
  CProgressReceiver* m_receiver;
  const std::atomic<bool>& m_stop;
  CCameraWalk* m_previous;  // the thread's current walk before this one
  WalkProgress m_progress;
  std::uint64_t m_bytesBefore = 0;   // of the items the walk dealt with before the current one
  std::uint64_t m_itemBytes = 0;     // of the current item, when the walk deals with it
  std::uint64_t m_copiedBytes = 0;   // of the copies finished
  std::uint64_t m_readingBytes = 0;  // of the copy being read
  bool m_measuringPace = false;
  CTransferPace m_pace;
};
