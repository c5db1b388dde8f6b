#pragma once

// The pieces every call into libjpeg shares: the error trap, and the source and destination
// managers that read and write open files through small buffers. Internal to the imaging
// kit; see JpegCodec.h for the rules of the boundary.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "JpegSegments.h"

// jpeglib.h first: it brings the configuration that decides which codes jerror.h defines.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace imaging {

/// libjpeg's error manager and the place its fatal errors jump to.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

/// Makes fatal errors, and warnings that mean lost or damaged picture data, jump to
/// `trap->jump`; nothing is printed.
void InstallTrap(ErrorTrap* trap);

constexpr std::size_t kInputBufferSize = 64 * 1024;

/// Reads a file from its first byte through a small buffer, so a picture's compressed data
/// never needs a copy in memory of its own.
struct FileSource {
  jpeg_source_mgr manager;
  int fd;
  JOCTET buffer[kInputBufferSize];
};

/// Starts reading the file open as `fd` from its first byte.
void UseFileSource(j_decompress_ptr cinfo, FileSource* source, int fd);

/// Fills the caller's buffer and writes it to the file whole.
struct FileDestination {
  jpeg_destination_mgr manager;
  int fd;
  JOCTET* buffer;
  std::size_t size;
};

void UseFileDestination(j_compress_ptr cinfo, FileDestination* dest, int fd, JOCTET* buffer,
                        std::size_t size);

/// Writes the segments, in order, where the encoder is (right after the start marker when
/// called before the first scan).
void WriteSegments(j_compress_ptr cinfo, const std::vector<JpegSegment>& segments);

/// Sets the most memory libjpeg may take for its whole-picture buffers (a progressive
/// picture's coefficients); beyond it the call fails instead of allocating. 0: no limit.
void LimitMemory(j_common_ptr cinfo, std::size_t bytes);

}  // namespace imaging
