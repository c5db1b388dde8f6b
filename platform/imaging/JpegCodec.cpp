/*
 * Reads a JPEG's header, decodes it into a caller's buffer, or encodes pixels into a file, each
 * call inside its own libjpeg error boundary. Every public function installs the trap and arms
 * setjmp before creating its struct, and destroys the struct on both the normal path and the jump
 * path. DecodeJpeg expects the header that ReadJpegHeader filled for the same file. EncodeJpeg
 * takes rows from one buffer, or a strip at a time from a JpegStripSource.
 */
#include "JpegCodec.h"

#include "JpegBoundary.h"

namespace imaging {

namespace {

bool IsSupportedColorSpace(J_COLOR_SPACE space) {
  return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t step) {
  // Example: RoundUp(5, 2) is 6; RoundUp(4, 2) stays 4.
  return (value + step - 1) / step * step;
}

void FillHeader(const jpeg_decompress_struct& cinfo, JpegHeader* header) {
  header->width = static_cast<int>(cinfo.image_width);
  header->height = static_cast<int>(cinfo.image_height);
  // Set from the colour space rather than from num_components: YCbCr and RGB both decode to three
  // components.
  header->components = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
  header->hasDensity = cinfo.saw_JFIF_marker &&
                       (cinfo.density_unit == 1 || cinfo.density_unit == 2) &&
                       cinfo.X_density > 0 && cinfo.Y_density > 0;
  header->densityUnit = cinfo.density_unit;
  header->densityX = cinfo.X_density;
  header->densityY = cinfo.Y_density;
  header->progressive = cinfo.progressive_mode != FALSE;
  // The MCU is the largest sampling factor times DCTSIZE pixels in each direction: 4:2:0 colour,
  // with luma sampled 2x2, gives 16x16; grey gives 8x8.
  int maxH = 1, maxV = 1;
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    if (cinfo.comp_info[ci].h_samp_factor > maxH) maxH = cinfo.comp_info[ci].h_samp_factor;
    if (cinfo.comp_info[ci].v_samp_factor > maxV) maxV = cinfo.comp_info[ci].v_samp_factor;
  }
  header->mcuWidth = maxH * DCTSIZE;
  header->mcuHeight = maxV * DCTSIZE;
  // As libjpeg sizes its whole-picture coefficient arrays: every block of every component,
  // rounded up to whole MCUs.
  header->coefficientBytes = 0;
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    const jpeg_component_info& c = cinfo.comp_info[ci];
    // Example, 4:2:0 at 1000x750: luma is 2000/16 = 125 blocks wide, rounded up to 126, and 94
    // high; chroma is 63 wide and 47 high.
    const std::uint64_t blocksWide =
        (std::uint64_t{cinfo.image_width} * c.h_samp_factor + maxH * DCTSIZE - 1) /
        (maxH * DCTSIZE);
    const std::uint64_t blocksHigh =
        (std::uint64_t{cinfo.image_height} * c.v_samp_factor + maxV * DCTSIZE - 1) /
        (maxV * DCTSIZE);
    header->coefficientBytes += RoundUp(blocksWide, c.h_samp_factor) *
                                RoundUp(blocksHigh, c.v_samp_factor) * sizeof(JBLOCK);
  }
}

}  // namespace

bool ReadJpegHeader(int fd, JpegHeader* header) {
  if (fd < 0 || header == nullptr) return false;
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  FileSource source;
  InstallTrap(&trap);
  cinfo.err = &trap.manager;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  UseFileSource(&cinfo, &source, fd);
  jpeg_read_header(&cinfo, TRUE);
  // A colour space that libjpeg accepts but the kit does not is refused here, leaving header
  // untouched.
  const bool supported = IsSupportedColorSpace(cinfo.jpeg_color_space);
  if (supported) FillHeader(cinfo, header);
  jpeg_destroy_decompress(&cinfo);
  return supported;
}

bool DecodeJpeg(int fd, const JpegHeader& header, std::uint8_t* target, std::size_t targetStride,
                std::size_t memoryLimit) {
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  FileSource source;
  JSAMPROW rows[kJpegStripRows];
  InstallTrap(&trap);
  cinfo.err = &trap.manager;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Set before the header is read, so it bounds every later whole-picture allocation.
  LimitMemory(reinterpret_cast<j_common_ptr>(&cinfo), memoryLimit);
  UseFileSource(&cinfo, &source, fd);
  jpeg_read_header(&cinfo, TRUE);
  // The file is read afresh; if it no longer matches the header, the rows would not fit target, so
  // decoding stops.
  if (static_cast<int>(cinfo.image_width) != header.width ||
      static_cast<int>(cinfo.image_height) != header.height ||
      !IsSupportedColorSpace(cinfo.jpeg_color_space))
    ERREXIT(&cinfo, JERR_BAD_IN_COLORSPACE);
  cinfo.out_color_space = header.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  // Checked after start, when output_components is known, so each row's byte count matches
  // header.components before any row is written.
  if (static_cast<int>(cinfo.output_components) != header.components)
    ERREXIT(&cinfo, JERR_BAD_IN_COLORSPACE);

  while (cinfo.output_scanline < cinfo.output_height) {
    const int first = static_cast<int>(cinfo.output_scanline);
    // Each strip has at most 64 rows: for height 150 the strips are 64, 64 and 22 rows, each row
    // pointed into target by stride.
    const int wanted =
        header.height - first < kJpegStripRows ? header.height - first : kJpegStripRows;
    for (int i = 0; i < wanted; ++i)
      rows[i] = target + static_cast<std::size_t>(first + i) * targetStride;
    for (int count = 0; count < wanted;) {
      const JDIMENSION got =
          jpeg_read_scanlines(&cinfo, rows + count, static_cast<JDIMENSION>(wanted - count));
      // jpeg_read_scanlines may return fewer rows than asked; zero means no progress and ends
      // decoding.
      if (got == 0) ERREXIT(&cinfo, JERR_INPUT_EOF);
      count += static_cast<int>(got);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool EncodeJpeg(const JpegEncodeJob& job, int fd) {
  const PixelLayout& layout = job.layout;
  // Refused before any libjpeg struct exists, so no cleanup is needed.
  if ((job.pixels == nullptr && job.strips == nullptr) || job.outputBuffer == nullptr ||
      job.outputBufferSize == 0 || layout.width <= 0 || layout.height <= 0 ||
      (layout.components != 1 && layout.components != 3))
    return false;
  jpeg_compress_struct cinfo;
  ErrorTrap trap;
  FileDestination dest;
  JSAMPROW rows[kJpegStripRows];
  InstallTrap(&trap);
  cinfo.err = &trap.manager;
  if (setjmp(trap.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  UseFileDestination(&cinfo, &dest, fd, job.outputBuffer, job.outputBufferSize);

  cinfo.image_width = static_cast<JDIMENSION>(layout.width);
  cinfo.image_height = static_cast<JDIMENSION>(layout.height);
  cinfo.input_components = layout.components;
  cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = FALSE;
  // Segments kept from the original take the place of the JFIF header.
  cinfo.write_JFIF_header = job.segments == nullptr ? TRUE : FALSE;
  cinfo.density_unit = 1;
  cinfo.X_density = static_cast<UINT16>(job.densityX);
  cinfo.Y_density = static_cast<UINT16>(job.densityY);
  cinfo.write_Adobe_marker = FALSE;
  // Segments written right after jpeg_start_compress, and before the first scanline, follow the
  // start marker.
  jpeg_start_compress(&cinfo, TRUE);
  if (job.segments != nullptr) WriteSegments(&cinfo, *job.segments);
  for (int strip = 0; cinfo.next_scanline < cinfo.image_height; ++strip) {
    const JDIMENSION first = cinfo.next_scanline;
    const JDIMENSION left = cinfo.image_height - first;
    const JDIMENSION count = left < kJpegStripRows ? left : kJpegStripRows;
    const std::uint8_t* base = job.strips != nullptr
                                   ? job.strips->acquire(job.strips->context, strip)
                                   : job.pixels + static_cast<std::size_t>(first) * layout.stride;
    // A strip that cannot be had ends the encode through the trap; that strip is not released.
    if (base == nullptr) ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = const_cast<JSAMPROW>(base + static_cast<std::size_t>(i) * layout.stride);
    jpeg_write_scanlines(&cinfo, rows, count);
    // Each strip is released before the next one is acquired.
    if (job.strips != nullptr) job.strips->release(job.strips->context, strip);
  }
  // Finishing flushes the rest of the output buffer; a write error there also returns false.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace imaging
