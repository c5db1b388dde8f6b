#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "JpegSegments.h"
#include "PixelPlacement.h"

namespace imaging {

// The boundary to libjpeg. libjpeg reports a fatal error by calling an error handler that
// must not return; ours longjmps back into the function that made the call. Each function
// here is that function for its task: its locals are plain C structs, so the jump skips no
// C++ destructor, and it turns the error into a false result. No message is printed and
// the process never exits on a bad file.

/// What the headers of a JPEG say.
struct JpegHeader {
  int width = 0;
  int height = 0;
  int components = 0;       ///< of the decoded picture: 1 (grey) or 3 (RGB)
  bool hasDensity = false;  ///< a JFIF header with a resolution (unit 1 or 2)
  int densityUnit = 0;      ///< JFIF unit: 1 dots per inch, 2 dots per cm
  int densityX = 0;
  int densityY = 0;
  bool progressive = false;
  int mcuWidth = 8;  ///< pixels of one MCU (and of the edge a lossless transform may move)
  int mcuHeight = 8;
  /// Memory libjpeg takes to hold every DCT coefficient of the picture at once: what
  /// decoding a progressive picture and transforming without loss need beside the rest.
  std::uint64_t coefficientBytes = 0;
};

/// Reads the headers of the JPEG file open as `fd`, from its first byte (the file offset is
/// moved). False when libjpeg refuses them or the picture is neither grey-scale nor colour
/// (YCbCr or RGB).
bool ReadJpegHeader(int fd, JpegHeader* header);

/// Number of rows the encoder takes at a time; with the placement's 64-pixel tiles, a strip
/// of a turned picture is gathered one tile row at a time.
constexpr int kJpegStripRows = 64;

/// Decodes the JPEG file open as `fd`, from its first byte (exact integer DCT, libjpeg's
/// default upsampling), top row first into `target` (`targetStride` bytes per row,
/// header.components bytes per pixel). False on any error and on warnings that mean lost or
/// damaged picture data (premature end, corrupt entropy-coded data), and when libjpeg would
/// need more than `memoryLimit` bytes for its whole-picture buffers (0: no limit); `target`
/// may then be partly written.
bool DecodeJpeg(int fd, const JpegHeader& header, std::uint8_t* target, std::size_t targetStride,
                std::size_t memoryLimit = 0);

/// Hands the encoder its rows a strip at a time, for a picture whose rows are not in memory
/// in order. Plain C callbacks, called between libjpeg calls (never across one).
struct JpegStripSource {
  void* context = nullptr;
  /// Strip number `index` (0, 1, ...): the rows index * kJpegStripRows onwards (fewer at
  /// the end), the layout's stride apart. May wait until it is ready; nullptr when it
  /// cannot be had.
  const std::uint8_t* (*acquire)(void* context, int index) = nullptr;
  /// The encoder is done with strip `index`.
  void (*release)(void* context, int index) = nullptr;
};

/// What to encode and how.
struct JpegEncodeJob {
  const std::uint8_t* pixels = nullptr;  ///< the whole picture, unless `strips` is set
  const JpegStripSource* strips = nullptr;
  PixelLayout layout;  ///< components 1 (grey) or 3 (RGB)
  int quality = 75;    ///< 0..100, with the baseline limit on quantisation values
  int densityX = 72;   ///< dots per inch, 1..65535
  int densityY = 72;
  std::uint8_t* outputBuffer = nullptr;  ///< scratch between the encoder and the file
  std::size_t outputBufferSize = 0;
  /// When set, these segments follow the start marker, in order, instead of a JFIF header.
  const std::vector<JpegSegment>* segments = nullptr;
};

/// Encodes a baseline JPEG with libjpeg's default settings (4:2:0 for colour, no Huffman
/// optimisation) and writes it to the open file `fd`: a JFIF header with the density in dots
/// per inch and no other marker, or the job's segments. False on any libjpeg or write error.
bool EncodeJpeg(const JpegEncodeJob& job, int fd);

}  // namespace imaging
