#pragma once

#include <optional>

#include "fileio/FileIdentity.h"

/// Turns a downloaded picture upright according to its EXIF orientation (tag 274 of IFD0):
/// for the values 2 to 8 the picture is mirrored and rotated and replaces the file, keeping
/// its metadata and the file's mode and times. Where the picture's size allows, the turn
/// moves the compressed blocks and loses nothing; otherwise the picture is decoded, turned
/// and encoded at quality 99. Either way every APP segment and comment of the original stays,
/// in order, describing the upright picture (see imaging::MakeMetadataUpright).
class COrientationAdjuster {
public:
  /// True when there was nothing to do (not a JPEG file, no EXIF segment, no orientation tag
  /// or one that cannot be read, orientation 1) or the picture was turned upright. False for a
  /// null, empty or too long path (260 characters or more), an orientation outside 1..8, a
  /// picture that cannot be turned (damaged, or more than CPicture::kMaxMemoryBytes of
  /// memory), a failed write, or, when `copy` is given, a name that does not (or no longer)
  /// refer to that file: another program's file under the name is never touched. The file is
  /// changed only by a successful turn, which replaces it whole. Only the first bytes are read
  /// of a file that does not start like a JPEG (a movie, a sound: true).
  static bool Adjust(const char* path, std::optional<fileio::FileIdentity> copy = std::nullopt);
  /// Gives back the pixel memory that adjustments keep for the next picture; call when a
  /// transfer ends.
  static void ReleaseMemory();
};
