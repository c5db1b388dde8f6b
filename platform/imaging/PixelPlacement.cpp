/*
 * Reduces picture transforms to one swap-and-mirror placement and moves pixels by it. Of and Then
 * build the placement; PlaceRows writes a batch of source rows into a whole placed target,
 * GatherRows fills a strip of placed rows from the whole source, and PlaceInPlace applies
 * mirror-only placements without a second buffer. Each entry point switches on the bytes per pixel
 * to a template, where 1 and 3 get fixed-size copies and packed word stores and 0 copies any other
 * size with its runtime length.
 */
#include "PixelPlacement.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace imaging {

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
  // A value outside the four cases falls through the switch and gets the identity placement.
  return {};
}

// Worked example: Rotate90Clockwise {swap, mirrorX} followed by itself; next swaps, so ownX takes
// mirrorY (false) and ownY takes mirrorX (true), giving {false, false != true, true != false} =
// {false, true, true}, which is Rotate180. The two swaps cancel, as two equal mirrors on one axis
// do.
PixelPlacement PixelPlacement::Then(PixelPlacement next) const {
  // Moving this placement's mirrors past next's swap exchanges their axes.
  const bool ownX = next.swapAxes ? mirrorY : mirrorX;
  const bool ownY = next.swapAxes ? mirrorX : mirrorY;
  return {swapAxes != next.swapAxes, ownX != next.mirrorX, ownY != next.mirrorY};
}

namespace {

// Side of the square tiles in PlaceSwapped, and the most source rows GatherRows passes to
// PlaceRows in one call, which sizes its rows array.
constexpr int kTile = 64;

// N is the bytes per pixel known at compile time, so memcpy gets a constant length; the N == 0
// specialisation copies the runtime count instead.
template <int N>
inline void CopyPixel(std::uint8_t* to, const std::uint8_t* from, int /*components*/) {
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

// Four pixels side by side, each read with one 4-byte load (the byte after a pixel is
// read too, so the last pixel of a row never goes through here), written with whole words.
// Far fewer memory operations than one small copy per pixel, which dominated the rotation.
static_assert(std::endian::native == std::endian::little, "StoreFour packs little-endian words");

// memcpy gives an unaligned 4-byte read without breaking aliasing rules; 3-byte pixels start at
// addresses that need not be word-aligned.
inline std::uint32_t LoadWord(const std::uint8_t* p) {
  std::uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

inline void StoreWord(std::uint8_t* to, std::uint32_t value) { std::memcpy(to, &value, 4); }

template <int N>
inline void StoreFour(std::uint8_t* to, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                      std::uint32_t d);

// Twelve output bytes from three words: word 0 holds a's bytes 0-2 and b's byte 0, word 1 b's
// bytes 1-2 and c's bytes 0-1, word 2 c's byte 2 and d's bytes 0-2. Each loaded word's fourth byte
// belongs to the next pixel and is masked or shifted out.
template <>
inline void StoreFour<3>(std::uint8_t* to, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         std::uint32_t d) {
  // Little-endian: a pixel's first byte is the low byte of its word.
  StoreWord(to, (a & 0xFFFFFFu) | (b << 24));
  StoreWord(to + 4, ((b >> 8) & 0xFFFFu) | (c << 16));
  StoreWord(to + 8, ((c >> 16) & 0xFFu) | (d << 8));
}

template <>
inline void StoreFour<1>(std::uint8_t* to, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         std::uint32_t d) {
  StoreWord(to, (a & 0xFFu) | (b & 0xFFu) << 8 | (c & 0xFFu) << 16 | (d & 0xFFu) << 24);
}

// Source column x becomes target row x (or width-1-x); source row y becomes target column y
// (or height-1-y). Tiles of kTile x kTile keep reads and writes in the cache. The mirrors
// are template arguments so the inner loop has no branch.
template <int N, bool kMirrorX, bool kMirrorY>
void PlaceSwapped(int components, int width, int height, int firstRow, int rowCount,
                  const std::uint8_t* const* rows, std::uint8_t* target, std::size_t targetStride) {
  // The outer loops walk tiles of kTile batch rows by kTile source columns, so each tile reads at
  // most kTile source rows and writes at most kTile target rows.
  const std::size_t step = static_cast<std::size_t>(components);
  for (int r0 = 0; r0 < rowCount; r0 += kTile) {
    const int r1 = std::min(rowCount, r0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
      for (int x = x0; x < x1; ++x) {
        const int v = kMirrorY ? width - 1 - x : x;
        std::uint8_t* to = target + static_cast<std::size_t>(v) * targetStride;
        const std::size_t from = static_cast<std::size_t>(x) * step;
        int i = r0;
        if constexpr (N == 1 || N == 3) {
          if (x + 1 < width) {
            // Runs while four whole rows remain in the tile; the zero to three rows left over, and
            // every row of the last column, go to the per-pixel loop below.
            for (; i + 4 <= r1; i += 4) {
              const std::uint32_t a = LoadWord(rows[i] + from);
              const std::uint32_t b = LoadWord(rows[i + 1] + from);
              const std::uint32_t c = LoadWord(rows[i + 2] + from);
              const std::uint32_t d = LoadWord(rows[i + 3] + from);
              // Mirrored, rows firstRow+i to firstRow+i+3 go to columns height-1-(firstRow+i) down
              // to height-4-(firstRow+i), so the store starts at the lowest with the pixels
              // reversed: for height 10 and firstRow+i = 0, d (row 3) lands in column 6 and a (row
              // 0) in column 9.
              if constexpr (kMirrorX)
                StoreFour<N>(to + static_cast<std::size_t>(height - 4 - (firstRow + i)) * step, d,
                             c, b, a);
              else
                StoreFour<N>(to + static_cast<std::size_t>(firstRow + i) * step, a, b, c, d);
            }
          }
        }
        for (; i < r1; ++i) {
          const int u = kMirrorX ? height - 1 - (firstRow + i) : firstRow + i;
          CopyPixel<N>(to + static_cast<std::size_t>(u) * step, rows[i] + from, components);
        }
      }
    }
  }
}

// The runtime mirror flags become std::true_type or std::false_type arguments, so the generic
// lambda instantiates the matching one of four PlaceSwapped versions and reads each flag back as a
// constant through decltype.
template <int N>
void PlaceSwapped(const PixelPlacement& p, int components, int width, int height, int firstRow,
                  int rowCount, const std::uint8_t* const* rows, std::uint8_t* target,
                  std::size_t targetStride) {
  auto place = [&](auto mirrorX, auto mirrorY) {
    PlaceSwapped<N, decltype(mirrorX)::value, decltype(mirrorY)::value>(
        components, width, height, firstRow, rowCount, rows, target, targetStride);
  };
  using Yes = std::true_type;
  using No = std::false_type;
  if (p.mirrorX)
    p.mirrorY ? place(Yes{}, Yes{}) : place(Yes{}, No{});
  else
    p.mirrorY ? place(No{}, Yes{}) : place(No{}, No{});
}

template <int N>
void PlaceRowsOf(const PixelPlacement& p, int components, int width, int height, int firstRow,
                 int rowCount, const std::uint8_t* const* rows, std::uint8_t* target,
                 std::size_t targetStride) {
  if (p.swapAxes)
    return PlaceSwapped<N>(p, components, width, height, firstRow, rowCount, rows, target,
                           targetStride);
  const std::size_t step = static_cast<std::size_t>(components);
  for (int i = 0; i < rowCount; ++i) {
    const int y = firstRow + i;
    const int v = p.mirrorY ? height - 1 - y : y;
    std::uint8_t* to = target + static_cast<std::size_t>(v) * targetStride;
    if (p.mirrorX)
      ReverseCopyRow<N>(to, rows[i], width, components);
    else
      std::memcpy(to, rows[i], static_cast<std::size_t>(width) * step);
  }
}

// Placed row v is source row v (or height-1-v), reversed when mirrorX.
template <int N>
void GatherStraight(const PixelPlacement& p, const PixelLayout& source, const std::uint8_t* pixels,
                    int firstRow, int rowCount, std::uint8_t* strip, std::size_t stripStride) {
  const std::size_t rowBytes =
      static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.components);
  for (int i = 0; i < rowCount; ++i) {
    const int v = firstRow + i;
    const int y = p.mirrorY ? source.height - 1 - v : v;
    const std::uint8_t* from = pixels + static_cast<std::size_t>(y) * source.stride;
    std::uint8_t* to = strip + static_cast<std::size_t>(i) * stripStride;
    if (p.mirrorX)
      ReverseCopyRow<N>(to, from, source.width, source.components);
    else
      std::memcpy(to, from, rowBytes);
  }
}

// Swaps pixels pairwise from both ends toward the middle through a one-pixel temporary; with an
// odd width the middle pixel stays put, and a width of 0 or 1 does nothing.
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

// swapAxes is never read here, so a placement that swaps has to go through PlaceRows or GatherRows
// instead.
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
    // The pair loop never reaches the middle row of an odd height, such as row 2 of 5, so it is
    // reversed on its own; with mirrorY alone it stays where it is.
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

void GatherRows(const PixelPlacement& placement, const PixelLayout& source,
                const std::uint8_t* pixels, int firstRow, int rowCount, std::uint8_t* strip,
                std::size_t stripStride) {
  if (!placement.swapAxes) {
    switch (source.components) {
      case 1:
        return GatherStraight<1>(placement, source, pixels, firstRow, rowCount, strip, stripStride);
      case 3:
        return GatherStraight<3>(placement, source, pixels, firstRow, rowCount, strip, stripStride);
      default:
        return GatherStraight<0>(placement, source, pixels, firstRow, rowCount, strip, stripStride);
    }
  }
  // Placed row v is source column v (or width-1-v), so the rows asked for are the source
  // columns x0 .. x0 + rowCount - 1: placing that band of the source, as a picture of its
  // own, a tile of source rows at a time, fills exactly the strip.
  const int x0 = placement.mirrorY ? source.width - firstRow - rowCount : firstRow;
  // x0 is the band's lowest column: with mirrorY, placed row v reads column width-1-v, so width
  // 100, firstRow 16 and rowCount 16 give x0 = 68, columns 68 to 83, and column 83 becomes strip
  // row 0.
  const std::size_t offset =
      static_cast<std::size_t>(x0) * static_cast<std::size_t>(source.components);
  // One tile of source rows at a time, each pointer already offset to column x0, so the band looks
  // like a picture rowCount pixels wide.
  const std::uint8_t* rows[kTile];
  for (int y0 = 0; y0 < source.height; y0 += kTile) {
    const int count = std::min(kTile, source.height - y0);
    for (int i = 0; i < count; ++i)
      rows[i] = pixels + static_cast<std::size_t>(y0 + i) * source.stride + offset;
    // Passing rowCount as the width makes mirrorY reverse within the band (band column 15 goes to
    // strip row 0), and passing y0 as firstRow puts each tile's rows at strip columns from y0 on,
    // or counted from the far end when mirrorX.
    PlaceRows(placement, source.components, rowCount, source.height, y0, count, rows, strip,
              stripStride);
  }
}

}  // namespace imaging
