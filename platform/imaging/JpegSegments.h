#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imaging {

/// One marker segment of a JPEG's header: the marker code (the byte after 0xFF) and its
/// payload, without the length field.
struct JpegSegment {
  std::uint8_t marker = 0;
  std::string payload;

  bool IsApp(int n) const { return marker == 0xE0 + n; }
  /// An APPn payload that starts with `signature` (its bytes, terminators included).
  bool Starts(const char* signature, std::size_t length) const {
    return payload.compare(0, length, signature, length) == 0;
  }
};

/// The longest payload a segment can carry (its length field counts itself).
constexpr std::size_t kMaxSegmentPayload = 65533;
constexpr std::uint8_t kMarkerComment = 0xFE;

/// Reads the application (APP0 to APP15) and comment segments in front of the first scan of
/// the JPEG file open as `fd`, in file order, by walking the segments from the start marker
/// by their lengths: only the header is read, however large the file. False when the file
/// does not start with a start marker, a segment runs past the end, the end marker comes
/// before a scan, or the kept payloads would exceed `limit` bytes.
bool ReadMetadataSegments(int fd, std::vector<JpegSegment>* segments, std::size_t limit);

}  // namespace imaging
