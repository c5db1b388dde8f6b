#pragma once

#include <cstddef>
#include <cstdint>

#include "ExifOrientation.h"

namespace imaging {

/// Where every pixel of a picture goes under a combination of the kit's transforms: the
/// axes are swapped first when `swapAxes` (pixel (x, y) goes to (y, x)), then the result is
/// mirrored, `mirrorX` reversing every row and `mirrorY` every column. Any sequence of the
/// four transforms reduces to one placement, so a picture is moved once however many
/// transforms were asked for.
struct PixelPlacement {
  bool swapAxes = false;
  bool mirrorX = false;
  bool mirrorY = false;

  static PixelPlacement Of(PictureTransform transform);
  /// This placement followed by `next`.
  PixelPlacement Then(PixelPlacement next) const;
  bool IsIdentity() const { return !swapAxes && !mirrorX && !mirrorY; }
  bool operator==(const PixelPlacement&) const = default;
};

/// A picture in memory: `components` bytes per pixel, rows `stride` bytes apart.
struct PixelLayout {
  int width = 0;
  int height = 0;
  int components = 0;
  std::size_t stride = 0;
};

/// Copies the rows `firstRow` .. `firstRow + rowCount - 1` of a source picture of
/// `sourceWidth` x `sourceHeight` pixels, one pointer per row in `rows`, to where the
/// placement puts them in `target`, which has the placed size. Works in small tiles so both
/// sides stay in the cache when the axes are swapped.
void PlaceRows(const PixelPlacement& placement, int components, int sourceWidth, int sourceHeight,
               int firstRow, int rowCount, const std::uint8_t* const* rows, std::uint8_t* target,
               std::size_t targetStride);

/// Copies the rows `firstRow` .. `firstRow + rowCount - 1` of the placed picture into
/// `strip` (rows `stripStride` bytes apart), from the whole source picture `pixels` laid out
/// as `source`. Works in the same tiles as PlaceRows when the axes are swapped.
void GatherRows(const PixelPlacement& placement, const PixelLayout& source,
                const std::uint8_t* pixels, int firstRow, int rowCount, std::uint8_t* strip,
                std::size_t stripStride);

/// Applies a placement that keeps the axes (mirrors only) to a picture in place.
void PlaceInPlace(const PixelPlacement& placement, const PixelLayout& layout, std::uint8_t* pixels);

}  // namespace imaging
