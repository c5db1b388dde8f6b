#pragma once

/// Turns a downloaded picture upright according to its EXIF orientation (tag 274): for the
/// values 2 to 8 the picture is decoded, mirrored and rotated, and written over the same
/// file as a baseline JFIF JPEG of quality 99 without EXIF data, keeping the file's times.
class COrientationAdjuster {
public:
  /// True when there was nothing to do (not a JPEG file with EXIF data, no orientation tag,
  /// orientation 1) or the picture was rewritten upright. False for a null, empty or too
  /// long path (260 characters or more), an orientation outside 1..8, a picture that cannot
  /// be decoded, or a failed save. The file is changed only by a successful rewrite, which
  /// replaces it whole.
  static bool Adjust(const char* path);
};
