#pragma once

#include "TransferResults.h"
#include "WalkProgress.h"

#include <string_view>

/// What a downloading walk did with one flagged item, once that is settled: a copy is told
/// when it has its name in the folder, so after the walk read further items.
struct ItemOutcome {
  enum class Kind { kCopied, kRenamed, kAlreadyThere, kFailed };
  Kind kind = Kind::kCopied;
  std::string_view cameraName;  ///< the item's name on the camera; "" when it could not be told
  std::string_view copyName;    ///< the copy's name in the folder (copied, renamed, already there)
  TransferFailure failure = TransferFailure::kCount;  ///< why it failed (kFailed)
};

/// Shows the progress of a walk over the camera's pictures: the main window's bars and title,
/// or a line on a terminal.
class CProgressReceiver {
public:
  virtual ~CProgressReceiver() = default;
  /// Where the walk given this receiver stands; called on the walk's thread, as often as the
  /// current item moves (each percent of a download), so a receiver that draws slowly
  /// keeps its own pace.
  virtual void ShowProgress(const WalkProgress& progress) = 0;
  /// One item of a download settled; called on the walk's thread. The texts are valid
  /// during the call. Receivers that show no items leave it alone.
  virtual void ItemSettled(const ItemOutcome& /*outcome*/) {}
};
