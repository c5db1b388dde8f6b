#pragma once

#include <optional>
#include <span>

namespace imaging {

/// The four transforms of the imaging kit, named by what they do to the picture as seen
/// (top row first).
enum class PictureTransform {
  MirrorLeftRight,          ///< every row reversed; size unchanged
  Rotate180,                ///< top row becomes bottom row, reversed; size unchanged
  Rotate90Clockwise,        ///< top row becomes right column, top to bottom; sides swap
  Rotate90CounterClockwise  ///< top row becomes left column, bottom to top; sides swap
};

/// The transforms, in the order to apply them, that turn a picture stored with the given
/// EXIF orientation (tag 274) upright: empty for 1, nothing (no value) outside 1..8.
/// This table is the only place that knows what the orientation values mean.
std::optional<std::span<const PictureTransform>> TransformsForExifOrientation(int orientation);

}  // namespace imaging
