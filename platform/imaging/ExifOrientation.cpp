/*
 * Maps an EXIF orientation value to the transforms that make the stored picture upright, by
 * looking it up in a constant table indexed by value minus one. Each row keeps up to two
 * transforms in a fixed array, with a count of those used, and the lookup returns a span over just
 * that many.
 */
#include "ExifOrientation.h"

#include <array>

namespace imaging {

namespace {

using enum PictureTransform;

struct OrientationRow {
  std::array<PictureTransform, 2> transforms;
  std::size_t count;
};

// Index = orientation value - 1.
constexpr std::array<OrientationRow, 8> kOrientations{{
    {{}, 0},                                           // 1: upright already
    {{MirrorLeftRight}, 1},                            // 2: mirror left-right
    {{Rotate180}, 1},                                  // 3: rotate 180
    {{Rotate180, MirrorLeftRight}, 2},                 // 4: mirror top-bottom
    {{Rotate90Clockwise, MirrorLeftRight}, 2},         // 5: transpose
    {{Rotate90Clockwise}, 1},                          // 6: rotate 90 clockwise
    {{Rotate90CounterClockwise, MirrorLeftRight}, 2},  // 7: transverse
    {{Rotate90CounterClockwise}, 1},                   // 8: rotate 90 counter-clockwise
}};

}  // namespace

std::optional<std::span<const PictureTransform>> TransformsForExifOrientation(int orientation) {
  // Out-of-range values give no value rather than an empty span, so an unknown orientation can be
  // told apart from 1.
  if (orientation < 1 || orientation > static_cast<int>(kOrientations.size())) return std::nullopt;
  const OrientationRow& row = kOrientations[static_cast<std::size_t>(orientation - 1)];
  return std::span<const PictureTransform>(row.transforms.data(), row.count);
}

}  // namespace imaging
