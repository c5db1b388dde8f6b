/*
 * Walks a JPEG's marker segments with positioned reads and no libjpeg. It gathers the application
 * and comment segments before the first scan, finds the byte after the picture's end marker, and
 * rewrites a multi-picture index for a new file layout. Both walks start at the start marker and
 * step over each segment by its length. The offset stored with each gathered segment is what
 * MoveMultiPictureIndex needs to shift the index's offsets.
 */
#include "JpegSegments.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace imaging {

namespace {

constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;

// pread leaves the descriptor's file offset alone; the loop finishes short and interrupted reads,
// and end of file counts as failure.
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
    // Every segment must start with 0xFF; anything else means the walk has lost its place.
    if (!ReadAt(fd, &byte, 1, at) || byte != 0xFF) return false;
    // Any number of fill bytes may stand before a marker.
    do {
      if (!ReadAt(fd, &byte, 1, ++at)) return false;
    } while (byte == 0xFF);
    ++at;
    const std::uint8_t marker = byte;
    // Reaching the first scan is the only way to succeed.
    if (marker == kStartOfScan) return true;
    if (marker == kEndOfImage || marker == kStartOfImage || marker == 0x00) return false;
    if (IsStandalone(marker)) continue;
    std::uint8_t length[2];
    if (!ReadAt(fd, length, sizeof length, at)) return false;
    // The length is big-endian and counts its own two bytes: a length of 16 means a 14-byte
    // payload.
    const std::size_t size = static_cast<std::size_t>(length[0] << 8 | length[1]);
    if (size < 2) return false;
    at += 2;
    if (IsKept(marker)) {
      kept += size - 2;
      // Only kept payloads count: with limit 100, payloads of 60 and 50 fail on the second, which
      // is not added.
      if (kept > limit) return false;
      JpegSegment segment{marker, std::string(size - 2, '\0'), static_cast<std::uint64_t>(at)};
      if (!ReadAt(fd, segment.payload.data(), segment.payload.size(), at)) return false;
      segments->push_back(std::move(segment));
    }
    at += static_cast<off_t>(size - 2);
  }
}

std::optional<std::uint64_t> FindPictureEnd(int fd) {
  // The first scan starts after the header segments, walked as above.
  std::uint8_t start[2];
  if (!ReadAt(fd, start, sizeof start, 0) || start[0] != 0xFF || start[1] != kStartOfImage)
    return std::nullopt;
  off_t at = 2;
  for (;;) {
    std::uint8_t marker[2];
    if (!ReadAt(fd, marker, sizeof marker, at) || marker[0] != 0xFF) return std::nullopt;
    if (marker[1] == 0xFF) {
      ++at;
      continue;
    }
    at += 2;
    if (marker[1] == kStartOfScan) break;
    if (IsStandalone(marker[1])) continue;
    std::uint8_t length[2];
    if (!ReadAt(fd, length, sizeof length, at)) return std::nullopt;
    // The length counts itself, so adding it from the length field's start lands on the next
    // marker.
    at += length[0] << 8 | length[1];
  }
  std::uint8_t buffer[64 * 1024];
  bool afterFF = false;
  for (;;) {
    ssize_t got;
    do {
      got = pread(fd, buffer, sizeof buffer, at);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    // An 0xFF ending the last chunk and an end code starting this one form a marker split across
    // two reads; the end is one byte into this chunk.
    if (afterFF && buffer[0] == kEndOfImage) return static_cast<std::uint64_t>(at + 1);
    const std::uint8_t* end = buffer + got;
    for (const std::uint8_t* p = buffer;
         (p = static_cast<const std::uint8_t*>(
              std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)))) != nullptr;
         ++p) {
      if (p + 1 < end && p[1] == kEndOfImage)
        return static_cast<std::uint64_t>(at + (p - buffer) + 2);
    }
    afterFF = buffer[got - 1] == 0xFF;
    at += got;
  }
}

std::string MoveMultiPictureIndex(const JpegSegment& segment, std::uint64_t newOffset,
                                  std::uint64_t oldEnd, std::uint64_t newEnd) {
  std::string index = segment.payload;
  constexpr std::size_t kTiff = 4;  // after "MPF\0"
  // The payload needs the signature plus an eight-byte TIFF header with a byte-order mark;
  // otherwise it comes back unchanged.
  if (index.size() < kTiff + 8 ||
      (index.compare(kTiff, 2, "II") != 0 && index.compare(kTiff, 2, "MM") != 0))
    return index;
  const bool little = index[kTiff] == 'I';
  const auto fits = [&](std::uint64_t at, int bytes) {
    return at + static_cast<std::uint64_t>(bytes) <= index.size();
  };
  const auto get = [&](std::uint64_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
      value = value << 8 | static_cast<std::uint8_t>(
                               index[at + static_cast<std::uint64_t>(little ? bytes - 1 - i : i)]);
    return value;
  };
  const auto put = [&](std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      index[at + static_cast<std::uint64_t>(i)] =
          static_cast<char>(value >> (8 * (little ? i : 3 - i)));
  };
  // The first IFD's offset sits four bytes into the TIFF header and counts from it, hence kTiff is
  // added.
  const std::uint64_t ifd = kTiff + std::uint64_t{get(kTiff + 4, 4)};
  if (!fits(ifd, 2)) return index;
  const std::uint32_t count = get(ifd, 2);
  // Offsets count from the index's TIFF header, which moves too.
  const std::int64_t shift =
      (static_cast<std::int64_t>(newEnd) - static_cast<std::int64_t>(oldEnd)) -
      (static_cast<std::int64_t>(newOffset) - static_cast<std::int64_t>(segment.offset));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + 12 * std::uint64_t{i};
    if (!fits(entry, 12)) break;
    if (get(entry, 2) != 0xB002) continue;  // the picture entries
    const std::uint32_t bytes = get(entry + 4, 4);
    const std::uint64_t table = kTiff + std::uint64_t{get(entry + 8, 4)};
    // Each 16-byte table entry holds a size at 4 and an offset at 8; reading stops at the table's
    // byte count or at the payload's end.
    for (std::uint64_t at = table; at + 16 <= table + bytes && fits(at, 16); at += 16) {
      const std::uint32_t offset = get(at + 8, 4);
      // Offset zero is the first picture, at the start of the file, so its size becomes newEnd.
      if (offset == 0) {
        put(at + 4, static_cast<std::uint32_t>(newEnd));  // the picture itself
        continue;
      }
      const std::int64_t moved = static_cast<std::int64_t>(offset) + shift;
      // Offsets that would fall to zero or below, or past 32 bits, are left as they were.
      if (moved > 0 && moved <= 0xFFFFFFFF) put(at + 8, static_cast<std::uint32_t>(moved));
    }
  }
  return index;
}

}  // namespace imaging
