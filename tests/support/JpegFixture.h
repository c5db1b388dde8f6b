#pragma once

// Small JPEG fixtures made with libjpeg directly, independent of the imaging kit: pictures
// from pixels, an EXIF segment (made by ExifBuilder) spliced in, markers listed, files
// decoded back to pixels.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "ExifFixture.h"
#include "TempDir.h"

namespace fixture {

struct Pixels {
  int width = 0;
  int height = 0;
  int components = 3;
  std::vector<std::uint8_t> data;

  const std::uint8_t* at(int x, int y) const {
    return data.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(x)) *
                             static_cast<std::size_t>(components);
  }
  std::uint8_t* at(int x, int y) {
    return const_cast<std::uint8_t*>(std::as_const(*this).at(x, y));
  }
};

struct EncodeOptions {
  int quality = 90;
  bool jfif = true;
  int densityUnit = 1;
  int densityX = 300;
  int densityY = 300;
  bool progressive = false;
  bool cmyk = false;  // encode 4 components as CMYK (data then holds 4 bytes a pixel)
  int hSampling = 2;  // of the first component of a colour picture (2 x 2: 4:2:0)
  int vSampling = 2;
};

struct ErrorJump {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

inline void JumpOnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}

inline std::string Encode(const Pixels& pixels, const EncodeOptions& options = {}) {
  jpeg_compress_struct cinfo;
  ErrorJump error;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOnError;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(pixels.width);
  cinfo.image_height = static_cast<JDIMENSION>(pixels.height);
  cinfo.input_components = pixels.components;
  cinfo.in_color_space = options.cmyk ? JCS_CMYK : pixels.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  cinfo.write_JFIF_header = options.jfif ? TRUE : FALSE;
  cinfo.density_unit = static_cast<UINT8>(options.densityUnit);
  cinfo.X_density = static_cast<UINT16>(options.densityX);
  cinfo.Y_density = static_cast<UINT16>(options.densityY);
  if (pixels.components == 3 && !options.cmyk) {
    cinfo.comp_info[0].h_samp_factor = options.hSampling;
    cinfo.comp_info[0].v_samp_factor = options.vSampling;
  }
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride =
      static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string result(reinterpret_cast<const char*>(out), outSize);
  std::free(out);
  return result;
}

/// Decodes to RGB or grey; nothing on any error or damage warning.
inline std::optional<Pixels> Decode(const std::string& bytes) {
  jpeg_decompress_struct cinfo;
  ErrorJump error;
  Pixels pixels;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JumpOnError;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  pixels.width = static_cast<int>(cinfo.output_width);
  pixels.height = static_cast<int>(cinfo.output_height);
  pixels.components = cinfo.output_components;
  const std::size_t stride =
      static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.components);
  pixels.data.resize(stride * static_cast<std::size_t>(pixels.height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  const bool clean = cinfo.err->num_warnings == 0;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!clean) return std::nullopt;
  return pixels;
}

/// Random pixels: every pixel differs from its neighbours, so a misplaced one shows.
inline Pixels Noise(int width, int height, int components, unsigned seed = 1) {
  Pixels pixels{width, height, components, {}};
  pixels.data.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                     static_cast<std::size_t>(components));
  for (std::uint8_t& value : pixels.data) {
    seed = seed * 1103515245u + 12345u;
    value = static_cast<std::uint8_t>(seed >> 16);
  }
  return pixels;
}

/// One segment of a JPEG's header (the marker after 0xFF, and its payload).
struct Segment {
  std::uint8_t marker = 0;
  std::string payload;
};

/// The segments from SOI up to and including the first SOS (whose payload is its header).
inline std::vector<Segment> Segments(const std::string& jpeg) {
  std::vector<Segment> segments;
  std::size_t at = 2;
  if (jpeg.size() < 2 || static_cast<std::uint8_t>(jpeg[0]) != 0xFF ||
      static_cast<std::uint8_t>(jpeg[1]) != 0xD8)
    return segments;
  segments.push_back({0xD8, {}});
  while (at + 4 <= jpeg.size() && static_cast<std::uint8_t>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    const std::size_t length = static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[at + 2]))
                                   << 8 |
                               static_cast<std::uint8_t>(jpeg[at + 3]);
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    segments.push_back({marker, jpeg.substr(at + 4, length - 2)});
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

/// A minimal EXIF APP1 segment (big-endian, an empty Exif sub-directory) holding the
/// orientation when one is given, and optionally without IFD0's pointer to the sub-directory.
inline std::string ExifSegment(std::optional<int> orientation, bool withExifPointer = true) {
  exif_fixture::ExifBuilder exif(false);
  if (orientation)
    exif.Short(exif_fixture::kOrientationTag, static_cast<std::uint16_t>(*orientation));
  if (!withExifPointer) exif.WithoutExifPointer();
  return exif.App1();
}

/// The JPEG with `segment` inserted right after SOI.
inline std::string WithSegment(const std::string& jpeg, const std::string& segment) {
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The JPEG with the size in its frame header replaced; the picture data stays as it was.
inline std::string WithFrameSize(std::string jpeg, int width, int height) {
  for (std::size_t at = 2; at + 9 <= jpeg.size(); ++at) {
    const auto marker = static_cast<std::uint8_t>(jpeg[at + 1]);
    if (static_cast<std::uint8_t>(jpeg[at]) != 0xFF || (marker != 0xC0 && marker != 0xC2)) continue;
    jpeg[at + 5] = static_cast<char>(height >> 8);
    jpeg[at + 6] = static_cast<char>(height);
    jpeg[at + 7] = static_cast<char>(width >> 8);
    jpeg[at + 8] = static_cast<char>(width);
    return jpeg;
  }
  return {};  // no frame header
}

using ::ReadFile;

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace fixture
