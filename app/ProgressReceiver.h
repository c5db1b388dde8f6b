#pragma once

/// Shows the progress of a walk over the camera's pictures: the main window's two bars.
class CProgressReceiver {
public:
  /// A receiver that goes away stops being the process-wide progress receiver.
  virtual ~CProgressReceiver();
  /// Sets the share of images done and the completion of the current image, both in
  /// percent; a receiver changes nothing unless both lie in 0..100.
  virtual void SetProgress(int imagesPercent, int imagePercent) = 0;
};
