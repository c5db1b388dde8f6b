#include "PixelPlacement.h"

#include <algorithm>
#include <cstring>
#include <utility>

PixelPlacement PixelPlacement::Of(PictureTransform transform) {
  switch (transform) {
    case PictureTransform::MirrorLeftRight:
      return {false, true, false};
    case PictureTransform::Rotate180:
      return {false, true, true};
    case PictureTransform::Rotate90Clockwise:
      return {true, true, false};  // (x, y) -> (H-1-y, x)
    case PictureTransform::Rotate90CounterClockwise:
      return {true, false, true};  // (x, y) -> (y, W-1-x)
  }
  return {};
}

PixelPlacement PixelPlacement::Then(PixelPlacement next) const {
  // Moving this placement's mirrors past next's swap exchanges their axes.
  const bool ownX = next.swapAxes ? mirrorY : mirrorX;
  const bool ownY = next.swapAxes ? mirrorX : mirrorY;
  return {swapAxes != next.swapAxes, ownX != next.mirrorX, ownY != next.mirrorY};
}

namespace {

constexpr int kTile = 64;

template <int N>
inline void CopyPixel(std::uint8_t* to, const std::uint8_t* from, int) {
  std::memcpy(to, from, N);
}
template <>
inline void CopyPixel<0>(std::uint8_t* to, const std::uint8_t* from, int components) {
  std::memcpy(to, from, static_cast<std::size_t>(components));
}

template <int N>
void ReverseCopyRow(std::uint8_t* to, const std::uint8_t* from, int width, int components) {
  const std::size_t step = static_cast<std::size_t>(components);
  const std::uint8_t* last = from + (static_cast<std::size_t>(width) - 1) * step;
  for (int x = 0; x < width; ++x)
    CopyPixel<N>(to + static_cast<std::size_t>(x) * step, last - static_cast<std::size_t>(x) * step,
                 components);
}

template <int N>
void PlaceRowsOf(const PixelPlacement& p, int components, int width, int height, int firstRow,
                 int rowCount, const std::uint8_t* const* rows, std::uint8_t* target,
                 std::size_t targetStride) {
  const std::size_t step = static_cast<std::size_t>(components);
  if (!p.swapAxes) {
    for (int i = 0; i < rowCount; ++i) {
      const int y = firstRow + i;
      const int v = p.mirrorY ? height - 1 - y : y;
      std::uint8_t* to = target + static_cast<std::size_t>(v) * targetStride;
      if (p.mirrorX)
        ReverseCopyRow<N>(to, rows[i], width, components);
      else
        std::memcpy(to, rows[i], static_cast<std::size_t>(width) * step);
    }
    return;
  }
  // Source column x becomes target row x (or width-1-x); source row y becomes target
  // column y (or height-1-y). Tiles of kTile x kTile keep reads and writes in the cache.
  for (int r0 = 0; r0 < rowCount; r0 += kTile) {
    const int r1 = std::min(rowCount, r0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
      for (int x = x0; x < x1; ++x) {
        const int v = p.mirrorY ? width - 1 - x : x;
        std::uint8_t* to = target + static_cast<std::size_t>(v) * targetStride;
        const std::size_t from = static_cast<std::size_t>(x) * step;
        if (p.mirrorX) {
          for (int i = r0; i < r1; ++i)
            CopyPixel<N>(to + static_cast<std::size_t>(height - 1 - (firstRow + i)) * step,
                         rows[i] + from, components);
        } else {
          for (int i = r0; i < r1; ++i)
            CopyPixel<N>(to + static_cast<std::size_t>(firstRow + i) * step, rows[i] + from,
                         components);
        }
      }
    }
  }
}

template <int N>
void ReverseRowInPlace(std::uint8_t* row, int width, int components) {
  const std::size_t step = static_cast<std::size_t>(components);
  std::uint8_t pixel[8];
  for (int a = 0, b = width - 1; a < b; ++a, --b) {
    std::uint8_t* left = row + static_cast<std::size_t>(a) * step;
    std::uint8_t* right = row + static_cast<std::size_t>(b) * step;
    CopyPixel<N>(pixel, left, components);
    CopyPixel<N>(left, right, components);
    CopyPixel<N>(right, pixel, components);
  }
}

template <int N>
void PlaceInPlaceOf(const PixelPlacement& p, const PixelLayout& layout, std::uint8_t* pixels) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.components);
  auto row = [&](int y) { return pixels + static_cast<std::size_t>(y) * layout.stride; };
  if (p.mirrorY) {
    for (int a = 0, b = layout.height - 1; a < b; ++a, --b) {
      std::swap_ranges(row(a), row(a) + rowBytes, row(b));
      if (p.mirrorX) {
        ReverseRowInPlace<N>(row(a), layout.width, layout.components);
        ReverseRowInPlace<N>(row(b), layout.width, layout.components);
      }
    }
    if (p.mirrorX && layout.height % 2 == 1)
      ReverseRowInPlace<N>(row(layout.height / 2), layout.width, layout.components);
  } else if (p.mirrorX) {
    for (int y = 0; y < layout.height; ++y)
      ReverseRowInPlace<N>(row(y), layout.width, layout.components);
  }
}

}  // namespace

void PlaceRows(const PixelPlacement& placement, int components, int sourceWidth, int sourceHeight,
               int firstRow, int rowCount, const std::uint8_t* const* rows, std::uint8_t* target,
               std::size_t targetStride) {
  switch (components) {
    case 1:
      return PlaceRowsOf<1>(placement, 1, sourceWidth, sourceHeight, firstRow, rowCount, rows,
                            target, targetStride);
    case 3:
      return PlaceRowsOf<3>(placement, 3, sourceWidth, sourceHeight, firstRow, rowCount, rows,
                            target, targetStride);
    default:
      return PlaceRowsOf<0>(placement, components, sourceWidth, sourceHeight, firstRow, rowCount,
                            rows, target, targetStride);
  }
}

void PlaceInPlace(const PixelPlacement& placement, const PixelLayout& layout,
                  std::uint8_t* pixels) {
  switch (layout.components) {
    case 1:
      return PlaceInPlaceOf<1>(placement, layout, pixels);
    case 3:
      return PlaceInPlaceOf<3>(placement, layout, pixels);
    default:
      return PlaceInPlaceOf<0>(placement, layout, pixels);
  }
}
