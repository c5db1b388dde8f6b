#pragma once

#include <cstddef>
#include <cstdint>

#include "PixelPlacement.h"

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
};

/// Reads the headers of the JPEG data. False when libjpeg refuses them or the picture is
/// neither grey-scale nor colour (YCbCr or RGB).
bool ReadJpegHeader(const std::uint8_t* data, std::size_t size, JpegHeader* header);

/// Scratch memory for decoding one strip of rows.
struct JpegStrip {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

/// Number of decoded rows moved to their place at a time: with the placement's 64-pixel
/// tiles, every row of a rotated picture gets whole cache lines at once.
constexpr int kJpegStripRows = 64;

/// Decodes the JPEG data (exact integer DCT, libjpeg's default upsampling) and puts every
/// row where `placement` sends it in `target` (the placed size, `targetStride` bytes per
/// row, header.components bytes per pixel), a strip of rows at a time. `strip` needs
/// kJpegStripRows rows of the source width unless the placement keeps every row whole and in
/// order. False on any error and on warnings that mean lost or damaged picture data
/// (premature end, corrupt entropy-coded data); `target` may then be partly written.
bool DecodeJpeg(const std::uint8_t* data, std::size_t size, const JpegHeader& header,
                const PixelPlacement& placement, std::uint8_t* target, std::size_t targetStride,
                JpegStrip strip);

/// What to encode and how.
struct JpegEncodeJob {
  const std::uint8_t* pixels = nullptr;
  PixelLayout layout;  ///< components 1 (grey) or 3 (RGB)
  int quality = 75;    ///< 0..100, with the baseline limit on quantisation values
  int densityX = 72;   ///< dots per inch, 1..65535
  int densityY = 72;
  std::uint8_t* outputBuffer = nullptr;  ///< scratch between the encoder and the file
  std::size_t outputBufferSize = 0;
};

/// Encodes a baseline JFIF JPEG with libjpeg's default settings (4:2:0 for colour, no
/// Huffman optimisation), density in dots per inch, no other marker, and writes it to the
/// open file `fd`. False on any libjpeg or write error.
bool EncodeJpeg(const JpegEncodeJob& job, int fd);
