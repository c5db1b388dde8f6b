#include "OrientationAdjuster.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fileio/AtomicFileWriter.h"
#include "fileio/UniqueFd.h"
#include "fileio/WriteAll.h"
#include "imaging/ExifOrientation.h"
#include "imaging/JpegSegments.h"
#include "imaging/LosslessTransform.h"
#include "imaging/Picture.h"
#include "imaging/UprightMetadata.h"

using namespace imaging;

namespace {

constexpr std::size_t kMaxPath = 260;  // bytes of a path, terminator included
constexpr std::uint8_t kAdjustedQuality = 99;
// Header segments kept in memory while a picture is turned; a camera writes far less (EXIF
// with its thumbnail and maker note, XMP, an ICC profile).
constexpr std::size_t kMaxSegmentBytes = std::size_t{8} << 20;
constexpr std::size_t kOutputBufferSize = std::size_t{256} << 10;
// Hidden names of pictures being written, beside the copy they replace.
constexpr char kTempPrefix[] = ".qbimage-";

// Opened without blocking, so a FIFO cannot hold the transfer up.
fileio::UniqueFd OpenFile(const char* path, struct stat* info) {
  fileio::UniqueFd fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.IsOpen() && fstat(fd.Get(), info) != 0) fd.Reset();
  return fd;
}

// A regular file that starts with a JPEG's start-of-image marker followed by another
// marker; three bytes decide, so a movie or sound file from the camera is never read whole.
bool IsJpegFile(int fd, const struct stat& info) {
  unsigned char start[3] = {};
  return S_ISREG(info.st_mode) &&
         pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
         start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

PixelPlacement PlacementFor(std::span<const PictureTransform> transforms) {
  PixelPlacement placement;
  for (const PictureTransform transform : transforms)
    placement = placement.Then(PixelPlacement::Of(transform));
  return placement;
}

bool TurnWithoutLoss(int input, const PixelPlacement& placement,
                     const std::vector<JpegSegment>& segments, int output) {
  std::vector<std::uint8_t> buffer(kOutputBufferSize);
  LosslessJob job;
  job.inputFd = input;
  job.placement = placement;
  job.segments = &segments;
  job.outputFd = output;
  job.outputBuffer = buffer.data();
  job.outputBufferSize = buffer.size();
  job.memoryLimit =
      static_cast<std::size_t>(CPicture::kMaxMemoryBytes + CPicture::kLibjpegSlackBytes);
  return TransformLosslessly(job) == LosslessResult::kTransformed;
}

bool TurnByDecoding(int input, std::span<const PictureTransform> transforms,
                    const std::vector<JpegSegment>& segments, int output) {
  CPicture picture(CPicture::kTypeUnknown);
  if (!picture.Load(fileio::UniqueFd(fcntl(input, F_DUPFD_CLOEXEC, 0)))) return false;
  picture.SetJpegQuality(kAdjustedQuality);
  for (const PictureTransform transform : transforms)
    if (!picture.Transform(transform)) return false;
  picture.KeepSegments(segments);
  return picture.SaveTo(output);
}

bool IsMultiPictureIndex(const JpegSegment& s) { return s.IsApp(2) && s.Starts("MPF", 4); }

// What follows the picture's end (a camera's preview pictures, a phone's video) goes after
// the turned picture unchanged, and a multi-picture index in the header is made to point
// at it again.
bool KeepWhatFollows(int input, std::uint64_t oldEnd, const std::vector<JpegSegment>& segments,
                     int output) {
  const off_t newEnd = lseek(output, 0, SEEK_CUR);
  const off_t size = lseek(input, 0, SEEK_END);
  if (newEnd < 0 || size < 0) return false;
  for (off_t at = static_cast<off_t>(oldEnd); at < size;) {
    const ssize_t copied =
        copy_file_range(input, &at, output, nullptr, static_cast<std::size_t>(size - at), 0);
    if (copied > 0) continue;
    if (copied < 0 && errno == EINTR) continue;
    // Across file systems without the kernel's copy, by hand.
    std::vector<char> buffer(std::size_t{1} << 16);
    while (at < size) {
      const ssize_t got = pread(input, buffer.data(), buffer.size(), at);
      if (got <= 0 || !fileio::WriteAll(output, buffer.data(), static_cast<std::size_t>(got)))
        return false;
      at += got;
    }
  }
  std::uint64_t offset = 2;  // the segments follow the start marker, as written
  for (const JpegSegment& segment : segments) {
    offset += 4;
    if (IsMultiPictureIndex(segment)) {
      const std::string moved =
          MoveMultiPictureIndex(segment, offset, oldEnd, static_cast<std::uint64_t>(newEnd));
      if (!fileio::WriteAllAt(output, moved.data(), moved.size(), static_cast<off_t>(offset)))
        return false;
    }
    offset += segment.payload.size();
  }
  return true;
}

}  // namespace

void COrientationAdjuster::ReleaseMemory() {
  CPicture::ReleaseCachedMemory();
  // libjpeg's coefficient buffers come from the C heap, which keeps freed memory for the
  // process unless asked to give it back.
  malloc_trim(0);
}

bool COrientationAdjuster::Adjust(const char* path, std::optional<fileio::FileIdentity> copy) {
  if (path == nullptr || *path == '\0' || strnlen(path, kMaxPath) >= kMaxPath) return false;

  struct stat info {};
  const fileio::UniqueFd file = OpenFile(path, &info);
  if (copy && (!file.IsOpen() || fileio::FileIdentity::Of(info) != *copy))
    return false;  // not the copy this transfer made: another program's file is left alone
  if (!file.IsOpen() || !IsJpegFile(file.Get(), info)) return true;  // nothing to adjust

  // A header damaged behind its EXIF segment still tells the orientation: such a picture
  // should be turned and cannot be.
  std::vector<JpegSegment> segments;
  const bool sound = ReadMetadataSegments(file.Get(), &segments, kMaxSegmentBytes);
  const int orientation = ExifOrientationOf(segments).value_or(1);
  if (orientation == 1) return true;
  const auto transforms = TransformsForExifOrientation(orientation);
  if (!transforms || !sound) return false;
  const PixelPlacement placement = PlacementFor(*transforms);

  JpegHeader header;
  const std::optional<std::uint64_t> end = FindPictureEnd(file.Get());
  if (!end || !ReadJpegHeader(file.Get(), &header)) return false;
  const bool exact =
      AllowsExactTransform(header, placement) &&
      static_cast<std::int64_t>(header.coefficientBytes) <= CPicture::kMaxMemoryBytes;
  MakeMetadataUpright(&segments, placement);
  // Encoded again, the picture is YCbCr or grey, which an Adobe colour marker of the
  // original (RGB, CMYK) would misdescribe.
  if (!exact)
    std::erase_if(segments,
                  [](const JpegSegment& s) { return s.IsApp(14) && s.Starts("Adobe", 5); });

  // The turned picture replaces the file it was read from, and only that file, keeping its
  // mode and times (the camera's), so a later transfer still knows the picture.
  fileio::AtomicFileWriter writer(kTempPrefix);
  writer.ReplaceOnly(fileio::FileIdentity::Of(info));
  if (!writer.Create(path, fileio::CommitMode::kReplace)) return false;
  const bool turned = exact
                          ? TurnWithoutLoss(file.Get(), placement, segments, writer.Descriptor())
                          : TurnByDecoding(file.Get(), *transforms, segments, writer.Descriptor());
  return turned && KeepWhatFollows(file.Get(), *end, segments, writer.Descriptor()) &&
         writer.Commit();
}
