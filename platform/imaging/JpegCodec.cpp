#include "JpegCodec.h"

#include "fileio/WriteAll.h"

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

// jpeglib.h first: it brings the configuration that decides which codes jerror.h defines.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>

namespace imaging {

// clang-format on

namespace {

struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void ExitToTrap(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1);
}

// Warnings that mean part of the picture is missing or garbage. libjpeg would carry on and
// fill in grey; writing that over the camera's picture would destroy what it holds.
bool IsDamageWarning(int code) {
  switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      return true;
    default:
      return false;
  }
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) {
    if (IsDamageWarning(cinfo->err->msg_code)) ExitToTrap(cinfo);
    cinfo->err->num_warnings++;
  }
}

void OutputNothing(j_common_ptr) {}

void InstallTrap(ErrorTrap* trap) {
  jpeg_std_error(&trap->manager);
  trap->manager.error_exit = ExitToTrap;
  trap->manager.emit_message = EmitMessage;
  trap->manager.output_message = OutputNothing;
}

bool IsSupportedColorSpace(J_COLOR_SPACE space) {
  return space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
}

void FillHeader(const jpeg_decompress_struct& cinfo, JpegHeader* header) {
  header->width = static_cast<int>(cinfo.image_width);
  header->height = static_cast<int>(cinfo.image_height);
  header->components = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
  header->hasDensity = cinfo.saw_JFIF_marker &&
                       (cinfo.density_unit == 1 || cinfo.density_unit == 2) &&
                       cinfo.X_density > 0 && cinfo.Y_density > 0;
  header->densityUnit = cinfo.density_unit;
  header->densityX = cinfo.X_density;
  header->densityY = cinfo.Y_density;
}

// The input side: the file is read from its start through a small buffer, so a picture's
// compressed data never needs a copy in memory of its own.
constexpr std::size_t kInputBufferSize = 64 * 1024;

struct FileSource {
  jpeg_source_mgr manager;
  int fd;
  JOCTET buffer[kInputBufferSize];
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<FileSource*>(cinfo->src);
  ssize_t got;
  do {
    got = read(source->fd, source->buffer, kInputBufferSize);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ERREXIT(cinfo, JERR_FILE_READ);
  if (got == 0) {
    // The damage warning ends decoding; the end marker only keeps libjpeg consistent.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = static_cast<std::size_t>(got);
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* source = cinfo->src;
  while (count > 0) {
    if (source->bytes_in_buffer == 0) FillInputBuffer(cinfo);
    const std::size_t step = static_cast<std::size_t>(count) < source->bytes_in_buffer
                                 ? static_cast<std::size_t>(count)
                                 : source->bytes_in_buffer;
    source->next_input_byte += step;
    source->bytes_in_buffer -= step;
    count -= static_cast<long>(step);
  }
}

void TermSource(j_decompress_ptr) {}

// Starts reading the file from its first byte.
void UseFileSource(j_decompress_ptr cinfo, FileSource* source, int fd) {
  if (lseek(fd, 0, SEEK_SET) != 0) ERREXIT(cinfo, JERR_FILE_READ);
  source->manager.init_source = InitSource;
  source->manager.fill_input_buffer = FillInputBuffer;
  source->manager.skip_input_data = SkipInputData;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermSource;
  source->manager.next_input_byte = nullptr;
  source->manager.bytes_in_buffer = 0;
  source->fd = fd;
  cinfo->src = &source->manager;
}

// The output side: the encoder fills a caller's buffer, which goes to the file whole.
struct FileDestination {
  jpeg_destination_mgr manager;
  int fd;
  JOCTET* buffer;
  std::size_t size;
};

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = dest->size;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  if (!fileio::WriteAll(dest->fd, dest->buffer, dest->size)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = dest->size;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  if (!fileio::WriteAll(dest->fd, dest->buffer, dest->size - dest->manager.free_in_buffer))
    ERREXIT(cinfo, JERR_FILE_WRITE);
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
  const bool supported = IsSupportedColorSpace(cinfo.jpeg_color_space);
  if (supported) FillHeader(cinfo, header);
  jpeg_destroy_decompress(&cinfo);
  return supported;
}

bool DecodeJpeg(int fd, const JpegHeader& header, std::uint8_t* target, std::size_t targetStride) {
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
  UseFileSource(&cinfo, &source, fd);
  jpeg_read_header(&cinfo, TRUE);
  if (static_cast<int>(cinfo.image_width) != header.width ||
      static_cast<int>(cinfo.image_height) != header.height ||
      !IsSupportedColorSpace(cinfo.jpeg_color_space))
    ERREXIT(&cinfo, JERR_BAD_IN_COLORSPACE);
  cinfo.out_color_space = header.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_components) != header.components)
    ERREXIT(&cinfo, JERR_BAD_IN_COLORSPACE);

  while (cinfo.output_scanline < cinfo.output_height) {
    const int first = static_cast<int>(cinfo.output_scanline);
    const int wanted =
        header.height - first < kJpegStripRows ? header.height - first : kJpegStripRows;
    for (int i = 0; i < wanted; ++i)
      rows[i] = target + static_cast<std::size_t>(first + i) * targetStride;
    for (int count = 0; count < wanted;) {
      const JDIMENSION got =
          jpeg_read_scanlines(&cinfo, rows + count, static_cast<JDIMENSION>(wanted - count));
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
  dest.manager.init_destination = InitDestination;
  dest.manager.empty_output_buffer = EmptyOutputBuffer;
  dest.manager.term_destination = TermDestination;
  dest.fd = fd;
  dest.buffer = job.outputBuffer;
  dest.size = job.outputBufferSize;
  cinfo.dest = &dest.manager;

  cinfo.image_width = static_cast<JDIMENSION>(layout.width);
  cinfo.image_height = static_cast<JDIMENSION>(layout.height);
  cinfo.input_components = layout.components;
  cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.optimize_coding = FALSE;
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;
  cinfo.X_density = static_cast<UINT16>(job.densityX);
  cinfo.Y_density = static_cast<UINT16>(job.densityY);
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  for (int strip = 0; cinfo.next_scanline < cinfo.image_height; ++strip) {
    const JDIMENSION first = cinfo.next_scanline;
    const JDIMENSION left = cinfo.image_height - first;
    const JDIMENSION count = left < kJpegStripRows ? left : kJpegStripRows;
    const std::uint8_t* base = job.strips != nullptr
                                   ? job.strips->acquire(job.strips->context, strip)
                                   : job.pixels + static_cast<std::size_t>(first) * layout.stride;
    if (base == nullptr) ERREXIT(&cinfo, JERR_OUT_OF_MEMORY);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = const_cast<JSAMPROW>(base + static_cast<std::size_t>(i) * layout.stride);
    jpeg_write_scanlines(&cinfo, rows, count);
    if (job.strips != nullptr) job.strips->release(job.strips->context, strip);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace imaging
