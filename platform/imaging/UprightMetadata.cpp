/*
 * Rewrites a picture's header segments to match the picture after a PixelPlacement has put it
 * upright. MakeMetadataUpright walks the segments once. The first EXIF segment goes through
 * ExifEditor, which resets the orientation, swaps the pixel dimensions when the axes swap and
 * rebuilds the thumbnail. Every XMP segment has its tiff:Orientation values replaced by text
 * editing, and a JFIF density is swapped only when the axes swap. A thumbnail is first tried with
 * the lossless transform; only when that reports kNotExact is it decoded, placed with GatherRows
 * and encoded again, through in-memory files so the file-based codec can be reused.
 */
#include "UprightMetadata.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ExifEditor.h"
#include "JpegCodec.h"
#include "LosslessTransform.h"
#include "fileio/UniqueFd.h"
#include "fileio/WriteAll.h"

namespace imaging {

namespace {

constexpr char kExif[] = "Exif\0";                       // 6 bytes with the terminator
constexpr char kXmp[] = "http://ns.adobe.com/xap/1.0/";  // 29 bytes with the terminator
constexpr char kJfif[] = "JFIF";                         // 5 bytes with the terminator
constexpr std::uint8_t kThumbnailQuality = 99;
// A thumbnail is small; a header inside one that claims more is not decoded.
constexpr std::size_t kThumbnailMemory = std::size_t{16} << 20;
// 2048 × 2048 equals this limit; a header claiming more pixels is refused before any pixel memory
// is allocated.
constexpr std::int64_t kThumbnailPixels = std::int64_t{1} << 22;

// Passing sizeof rather than the string length makes the match include the terminating zero byte,
// so a longer identifier sharing the same start does not match.
bool IsExif(const JpegSegment& s) { return s.IsApp(1) && s.Starts(kExif, sizeof kExif); }
bool IsXmp(const JpegSegment& s) { return s.IsApp(1) && s.Starts(kXmp, sizeof kXmp); }
bool IsJfif(const JpegSegment& s) { return s.IsApp(0) && s.Starts(kJfif, sizeof kJfif); }

// An open file in memory holding `bytes`, so the thumbnail goes through the same decoder
// and encoder as a picture file.
fileio::UniqueFd MemoryFile(const std::string& bytes) {
  // MFD_CLOEXEC keeps the descriptor out of child processes. A failed create or short write
  // returns an empty UniqueFd, which callers detect through IsOpen.
  fileio::UniqueFd fd(memfd_create("qbthumbnail", MFD_CLOEXEC));
  if (!fd.IsOpen() || !fileio::WriteAll(fd.Get(), bytes.data(), bytes.size())) return {};
  return fd;
}

std::optional<std::string> ReadAll(int fd) {
  // The size comes from seeking to the end, and pread reads from offset 0 whatever the file
  // position is, so the seek needs no undoing. An empty file gives an empty string.
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0 && pread(fd, bytes.data(), bytes.size(), 0) != size) return std::nullopt;
  return bytes;
}

// Decodes, places and encodes the thumbnail again, for a size no block-wise transform fits.
std::optional<std::string> ReencodeThumbnail(const std::string& jpeg,
                                             const PixelPlacement& placement) {
  const fileio::UniqueFd input = MemoryFile(jpeg);
  JpegHeader header;
  // The pixel count is formed in 64 bits so a large claimed width times height cannot wrap before
  // the comparison.
  if (!input.IsOpen() || !ReadJpegHeader(input.Get(), &header) ||
      std::int64_t{header.width} * header.height > kThumbnailPixels)
    return std::nullopt;
  const PixelLayout source{header.width, header.height, header.components,
                           static_cast<std::size_t>(header.width * header.components)};
  // Source rows are packed: stride is width × components, e.g. 160 × 3 = 480 bytes.
  std::vector<std::uint8_t> pixels(source.stride * static_cast<std::size_t>(header.height));
  if (!DecodeJpeg(input.Get(), header, pixels.data(), source.stride, kThumbnailMemory))
    return std::nullopt;
  PixelLayout placed = source;
  if (placement.swapAxes) {
    std::swap(placed.width, placed.height);
    placed.stride = static_cast<std::size_t>(placed.width * placed.components);
  }
  // A swap keeps the byte count, e.g. 160×120×3 becomes 120×160×3, so the turned buffer can take
  // pixels.size().
  std::vector<std::uint8_t> turned(pixels.size());
  // One call gathers every placed row, from row 0 through placed.height.
  GatherRows(placement, source, pixels.data(), 0, placed.height, turned.data(), placed.stride);
  const fileio::UniqueFd output(memfd_create("qbthumbnail", MFD_CLOEXEC));
  std::vector<std::uint8_t> buffer(std::size_t{64} << 10);
  // The re-encoded thumbnail is written with no header segments of its own.
  const std::vector<JpegSegment> none;
  JpegEncodeJob job;
  job.pixels = turned.data();
  job.layout = placed;
  job.quality = kThumbnailQuality;
  job.outputBuffer = buffer.data();
  job.outputBufferSize = buffer.size();
  job.segments = &none;
  if (!output.IsOpen() || !EncodeJpeg(job, output.Get())) return std::nullopt;
  // The encoder wrote into the memory file, so its bytes are read back from there.
  return ReadAll(output.Get());
}

std::optional<std::string> TurnThumbnail(const std::string& jpeg, const PixelPlacement& placement) {
  std::string turned;
  LosslessJob job;
  job.inputData = reinterpret_cast<const std::uint8_t*>(jpeg.data());
  job.inputSize = jpeg.size();
  job.placement = placement;
  job.outputMemory = &turned;
  job.memoryLimit = kThumbnailMemory;
  // kTransformed is used as is, kNotExact falls back to decoding and encoding again, and kFailed
  // gives nothing, so the caller removes the thumbnail.
  switch (TransformLosslessly(job)) {
    case LosslessResult::kTransformed:
      return turned;
    case LosslessResult::kNotExact:
      return ReencodeThumbnail(jpeg, placement);
    case LosslessResult::kFailed:
      break;
  }
  return std::nullopt;
}

void MakeExifUpright(JpegSegment* segment, const PixelPlacement& placement) {
  ExifEditor exif(&segment->payload);
  // An EXIF payload that does not parse is left exactly as it was.
  if (!exif.Parse()) return;
  exif.SetUpright();
  if (placement.swapAxes) exif.SwapPixelDimensions();
  const auto thumbnail = exif.Thumbnail();
  if (!thumbnail) {
    exif.RemoveThumbnail();  // a thumbnail that cannot be found cannot be turned
    return;
  }
  const auto turned =
      TurnThumbnail(segment->payload.substr(thumbnail->offset, thumbnail->length), placement);
  // Failing either to turn the thumbnail or to put it back removes it, so no thumbnail is left in
  // its old orientation.
  if (!turned || !exif.ReplaceThumbnail(*turned)) exif.RemoveThumbnail();
}

// Both forms XMP writers use: the attribute tiff:Orientation="6" and the element
// <tiff:Orientation>6</tiff:Orientation>.
void MakeXmpUpright(JpegSegment* segment) {
  std::string& xmp = segment->payload;
  static const std::string kName = "tiff:Orientation";
  for (std::size_t at = xmp.find(kName); at != std::string::npos;
       at = xmp.find(kName, at + kName.size())) {
    std::size_t value = at + kName.size();
    std::size_t end;
    // Attribute form: in tiff:Orientation="6" the value starts after the quote and ends at the
    // matching quote, single or double.
    if (value + 1 < xmp.size() && xmp[value] == '=' &&
        (xmp[value + 1] == '"' || xmp[value + 1] == '\'')) {
      const char quote = xmp[value + 1];
      value += 2;
      end = xmp.find(quote, value);
    } else if (value < xmp.size() && xmp[value] == '>' && at > 0 && xmp[at - 1] == '<') {
      value += 1;
      end = xmp.find('<', value);
    } else {
      continue;
    }
    // A value with no end or longer than 16 characters is left untouched.
    if (end == std::string::npos || end - value > 16) continue;
    // Whatever lay between value and end becomes the single character 1, e.g. "6" becomes "1".
    xmp = xmp.substr(0, value) + '1' + xmp.substr(end);
  }
}

void SwapJfifDensity(JpegSegment* segment) {
  std::string& jfif = segment->payload;
  if (jfif.size() < 12) return;
  // A JFIF payload starts with the identifier and its zero (5 bytes), the version (2) and the
  // units (1), so bytes 8–9 hold the horizontal density and 10–11 the vertical one; swapping the
  // two 2-byte ranges swaps the densities.
  std::swap_ranges(jfif.begin() + 8, jfif.begin() + 10, jfif.begin() + 10);
}

}  // namespace

std::optional<int> ExifOrientationOf(const std::vector<JpegSegment>& segments) {
  for (const JpegSegment& segment : segments) {
    if (!IsExif(segment)) continue;
    // ExifEditor edits the string it is given, so it works on a copy and segments stays unchanged.
    std::string payload = segment.payload;
    ExifEditor exif(&payload);
    // Only the first EXIF segment is consulted; if it fails to parse, nothing is returned without
    // looking at later ones.
    if (!exif.Parse()) return std::nullopt;
    return exif.Orientation();
  }
  return std::nullopt;
}

void MakeMetadataUpright(std::vector<JpegSegment>* segments, const PixelPlacement& placement) {
  bool exifDone = false;
  for (JpegSegment& segment : *segments) {
    // exifDone limits EXIF editing to the first EXIF segment, the same one ExifOrientationOf
    // reads. Every XMP segment is edited.
    if (IsExif(segment) && !exifDone) {
      MakeExifUpright(&segment, placement);
      exifDone = true;
    } else if (IsXmp(segment)) {
      MakeXmpUpright(&segment);
    } else if (IsJfif(segment) && placement.swapAxes) {
      SwapJfifDensity(&segment);
    }
  }
}

}  // namespace imaging
