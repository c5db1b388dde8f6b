#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "JpegCodec.h"
#include "JpegSegments.h"
#include "PixelPlacement.h"

namespace imaging {

/// Whether a placement can move every block of a picture with this header whole: each
/// mirrored side of the placed picture must be a whole number of MCUs, or the partial MCUs
/// at its right or bottom edge would have to move to the left or top, which the format
/// cannot hold.
bool AllowsExactTransform(const JpegHeader& header, const PixelPlacement& placement);

/// What TransformLosslessly did.
enum class LosslessResult {
  kTransformed,  ///< the whole output was written
  kNotExact,     ///< the picture's size does not allow it; nothing was written
  kFailed,       ///< libjpeg refused the data, memory or writing failed; output may be partial
};

/// A transform of a JPEG's DCT coefficients: no decoding to pixels, no quantisation again,
/// so the placed picture's pixels are exactly those of the original, moved.
struct LosslessJob {
  int inputFd = -1;                         ///< the JPEG file, read from its first byte ...
  const std::uint8_t* inputData = nullptr;  ///< ... or the JPEG in memory (when set)
  std::size_t inputSize = 0;
  PixelPlacement placement;
  /// When set, these segments follow the start marker, in order, and libjpeg adds no JFIF
  /// or Adobe header of its own; otherwise none is written but the Adobe colour marker a
  /// picture in another colour space than YCbCr or grey needs.
  const std::vector<JpegSegment>* segments = nullptr;
  int outputFd = -1;                     ///< the output file, written at its position ...
  std::uint8_t* outputBuffer = nullptr;  ///< ... through this scratch buffer
  std::size_t outputBufferSize = 0;
  std::string* outputMemory = nullptr;  ///< or the output in memory (when set)
  /// Most memory for the picture's coefficients (JpegHeader::coefficientBytes); 0: no limit.
  std::size_t memoryLimit = 0;
};

/// Transforms the input with libjpeg's coefficient reading and writing: the original's
/// quantisation tables (transposed with the picture when the axes swap), sampling, restart
/// interval and entropy coding (baseline or progressive, Huffman or arithmetic) are kept.
/// A baseline picture keeps its Huffman tables, made complete where a turned block may need
/// a code the original never used, so the output is about the original's size without a
/// second pass. Only the original's coefficients are held in memory; the placed blocks are
/// gathered as the encoder asks for them.
LosslessResult TransformLosslessly(const LosslessJob& job);

}  // namespace imaging
