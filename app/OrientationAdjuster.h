#pragma once

/// Turns a downloaded picture upright according to its recorded orientation.
class COrientationAdjuster {
public:
  /// Adjusts the file at `path` in place; true when the file is upright afterwards.
  static bool Adjust(const char* path);
};
