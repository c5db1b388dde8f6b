/*
 * Connects libjpeg to this kit's error handling and to open file descriptors. InstallTrap swaps in
 * callbacks that longjmp to the caller's ErrorTrap on fatal errors and on warnings of lost picture
 * data, printing nothing. The source callbacks refill a fixed buffer with read, and the
 * destination callbacks flush the caller's buffer through WriteAll. The trap must be installed and
 * its setjmp armed before UseFileSource, which can already fail.
 */
#include "JpegBoundary.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "fileio/WriteAll.h"

namespace imaging {

namespace {

[[noreturn]] void ExitToTrap(j_common_ptr cinfo) {
  // The cast holds because jpeg_error_mgr is ErrorTrap's first member, so the manager's address is
  // the trap's.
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
    // A negative level is a warning: damage warnings leave through the trap and others are only
    // counted, while trace messages are dropped.
    if (IsDamageWarning(cinfo->err->msg_code)) ExitToTrap(cinfo);
    cinfo->err->num_warnings++;
  }
}

void OutputNothing(j_common_ptr) {}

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
    // A skip larger than the buffer refills it as often as needed: with 10 bytes left, skipping
    // 100000 takes 10, then 65536 after a full read, then 34454.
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

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = dest->size;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  // Called only when the buffer is full, so all dest->size bytes go out and the buffer starts
  // over.
  if (!fileio::WriteAll(dest->fd, dest->buffer, dest->size)) ERREXIT(cinfo, JERR_FILE_WRITE);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = dest->size;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<FileDestination*>(cinfo->dest);
  // At the end only the filled part, size minus what is still free, is written.
  if (!fileio::WriteAll(dest->fd, dest->buffer, dest->size - dest->manager.free_in_buffer))
    ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

void InstallTrap(ErrorTrap* trap) {
  jpeg_std_error(&trap->manager);
  trap->manager.error_exit = ExitToTrap;
  trap->manager.emit_message = EmitMessage;
  trap->manager.output_message = OutputNothing;
}

void UseFileSource(j_decompress_ptr cinfo, FileSource* source, int fd) {
  // Rewinding lets a descriptor that ReadJpegHeader already read be decoded again from its first
  // byte.
  if (lseek(fd, 0, SEEK_SET) != 0) ERREXIT(cinfo, JERR_FILE_READ);
  source->manager.init_source = InitSource;
  source->manager.fill_input_buffer = FillInputBuffer;
  source->manager.skip_input_data = SkipInputData;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermSource;
  // An empty buffer makes libjpeg call FillInputBuffer for the first bytes.
  source->manager.next_input_byte = nullptr;
  source->manager.bytes_in_buffer = 0;
  source->fd = fd;
  cinfo->src = &source->manager;
}

void UseFileDestination(j_compress_ptr cinfo, FileDestination* dest, int fd, JOCTET* buffer,
                        std::size_t size) {
  dest->manager.init_destination = InitDestination;
  dest->manager.empty_output_buffer = EmptyOutputBuffer;
  dest->manager.term_destination = TermDestination;
  dest->fd = fd;
  dest->buffer = buffer;
  dest->size = size;
  cinfo->dest = &dest->manager;
}

void WriteSegments(j_compress_ptr cinfo, const std::vector<JpegSegment>& segments) {
  for (const JpegSegment& segment : segments) {
    // A payload longer than a length field can describe ends the encode through the trap instead
    // of being cut short.
    if (segment.payload.size() > kMaxSegmentPayload) ERREXIT(cinfo, JERR_BAD_LENGTH);
    jpeg_write_marker(cinfo, segment.marker,
                      reinterpret_cast<const JOCTET*>(segment.payload.data()),
                      static_cast<unsigned int>(segment.payload.size()));
  }
}

void LimitMemory(j_common_ptr cinfo, std::size_t bytes) {
  // max_memory_to_use is a long, so larger sizes are clamped to LONG_MAX; 0 passes through
  // unchanged.
  cinfo->mem->max_memory_to_use =
      bytes > static_cast<std::size_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(bytes);
}

}  // namespace imaging
