#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

/// One marker segment of a JPEG's header: the marker code (the byte after 0xFF) and its
/// payload, without the length field.
struct JpegSegment {
  std::uint8_t marker = 0;
  std::string payload;
  std::uint64_t offset = 0;  ///< where the payload was in the file it was read from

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
/// before a scan, or the kept payloads would exceed `limit` bytes; `segments` then holds those
/// read before the fault.
bool ReadMetadataSegments(int fd, std::vector<JpegSegment>* segments, std::size_t limit);

/// Where the picture in the JPEG file open as `fd` ends: the offset just past its end marker
/// (the first one after the first scan starts; compressed data never holds one). What
/// follows, if anything, is not part of the picture (a camera's preview pictures, say).
/// Nothing when the file has no end marker or cannot be read.
std::optional<std::uint64_t> FindPictureEnd(int fd);

/// The payload of the multi-picture index (APP2 "MPF") `segment`, moved from its place in
/// the original file to `newOffset` in a new one whose picture ends at `newEnd` instead of
/// `oldEnd`, with what followed the picture copied right after it: the first picture's size
/// becomes the new one's and every other picture's offset moves with the data after the end.
/// The payload unchanged where its index cannot be read.
std::string MoveMultiPictureIndex(const JpegSegment& segment, std::uint64_t newOffset,
                                  std::uint64_t oldEnd, std::uint64_t newEnd);

}  // namespace imaging
