#include "JpegSegments.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace imaging {

namespace {

constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;

bool ReadAt(int fd, void* data, std::size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// Markers that stand alone, without a length: TEM and the restart markers.
bool IsStandalone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

bool IsKept(std::uint8_t marker) {
  return (marker >= 0xE0 && marker <= 0xEF) || marker == kMarkerComment;
}

}  // namespace

bool ReadMetadataSegments(int fd, std::vector<JpegSegment>* segments, std::size_t limit) {
  segments->clear();
  std::uint8_t start[2];
  if (!ReadAt(fd, start, sizeof start, 0) || start[0] != 0xFF || start[1] != kStartOfImage)
    return false;
  off_t at = 2;
  std::size_t kept = 0;
  for (;;) {
    std::uint8_t byte = 0;
    if (!ReadAt(fd, &byte, 1, at) || byte != 0xFF) return false;
    // Any number of fill bytes may stand before a marker.
    do {
      if (!ReadAt(fd, &byte, 1, ++at)) return false;
    } while (byte == 0xFF);
    ++at;
    const std::uint8_t marker = byte;
    if (marker == kStartOfScan) return true;
    if (marker == kEndOfImage || marker == kStartOfImage || marker == 0x00) return false;
    if (IsStandalone(marker)) continue;
    std::uint8_t length[2];
    if (!ReadAt(fd, length, sizeof length, at)) return false;
    const std::size_t size = static_cast<std::size_t>(length[0] << 8 | length[1]);
    if (size < 2) return false;
    at += 2;
    if (IsKept(marker)) {
      kept += size - 2;
      if (kept > limit) return false;
      JpegSegment segment{marker, std::string(size - 2, '\0')};
      if (!ReadAt(fd, segment.payload.data(), segment.payload.size(), at)) return false;
      segments->push_back(std::move(segment));
    }
    at += static_cast<off_t>(size - 2);
  }
}

}  // namespace imaging
