#pragma once

#include "WalkProgress.h"

/// Shows the progress of a walk over the camera's pictures: the main window's bars and title,
/// or a line on a terminal.
class CProgressReceiver {
public:
  virtual ~CProgressReceiver() = default;
  /// Where the walk given this receiver stands; called on the walk's thread, as often as the
  /// current item moves (each percent of a download), so a receiver that draws slowly
  /// keeps its own pace.
  virtual void ShowProgress(const WalkProgress& progress) = 0;
};
