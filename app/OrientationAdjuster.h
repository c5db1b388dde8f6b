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
  /// replaces it whole. Memory is bounded by the picture, not the file: only the first bytes
  /// are read of a file that does not start like a JPEG (a movie, a sound: true); a file
  /// larger than 1.5 times its decoded picture plus 8 MB is not read (false); pictures above
  /// CPicture::kMaxPixels are not decoded (false).
  static bool Adjust(const char* path);
  /// Gives back the pixel memory that adjustments keep for the next picture; call when a
  /// transfer ends.
  static void ReleaseMemory();
};
