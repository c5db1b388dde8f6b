#pragma once

namespace qbsys {

/// The current mode of the primary display.
struct DisplayMode {
  int bitsPerPixel;
  /// Refresh rate in hertz, rounded.
  int refreshHz;
  /// Size in device pixels.
  int width;
  int height;
};

/// Reads the primary screen's mode through the running Qt GUI application (by the system's Qt
/// part, loaded only when the process has Qt Gui already). False, mode untouched, when there
/// is no QGuiApplication, no primary screen or no Qt part. While an override is set (tests),
/// answers from that instead.
bool QueryDisplayMode(DisplayMode* mode);

/// What QueryDisplayMode answers while set: either a failure or the given mode.
struct DisplayModeOverride {
  bool fails;
  DisplayMode mode;
};

/// Test seam: makes QueryDisplayMode answer from a copy of *override for the whole
/// process; null goes back to the real query.
void SetDisplayModeOverride(const DisplayModeOverride* override);

}  // namespace qbsys
