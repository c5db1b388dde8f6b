#include "OrientationAdjuster.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fileio/AtomicFileWriter.h"
#include "fileio/UniqueFd.h"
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
  job.memoryLimit = static_cast<std::size_t>(CPicture::kMaxMemoryBytes);
  return TransformLosslessly(job) == LosslessResult::kTransformed;
}

bool TurnByDecoding(int input, std::span<const PictureTransform> transforms,
                    std::vector<JpegSegment> segments, int output) {
  CPicture picture(CPicture::kTypeUnknown);
  if (!picture.Load(fileio::UniqueFd(fcntl(input, F_DUPFD_CLOEXEC, 0)))) return false;
  picture.SetJpegQuality(kAdjustedQuality);
  for (const PictureTransform transform : transforms)
    if (!picture.Transform(transform)) return false;
  picture.KeepSegments(std::move(segments));
  return picture.SaveTo(output);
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

  std::vector<JpegSegment> segments;
  if (!ReadMetadataSegments(file.Get(), &segments, kMaxSegmentBytes)) return true;
  const int orientation = ExifOrientationOf(segments).value_or(1);
  if (orientation == 1) return true;
  const auto transforms = TransformsForExifOrientation(orientation);
  if (!transforms) return false;
  const PixelPlacement placement = PlacementFor(*transforms);

  JpegHeader header;
  if (!ReadJpegHeader(file.Get(), &header)) return false;
  const bool exact =
      AllowsExactTransform(header, placement) &&
      static_cast<std::int64_t>(header.coefficientBytes) <= CPicture::kMaxMemoryBytes;
  MakeMetadataUpright(&segments, placement);

  // The turned picture replaces the file it was read from, and only that file, keeping its
  // mode and times (the camera's), so a later transfer still knows the picture.
  fileio::AtomicFileWriter writer(kTempPrefix);
  writer.ReplaceOnly(fileio::FileIdentity::Of(info));
  if (!writer.Create(path, fileio::CommitMode::kReplace)) return false;
  const bool turned =
      exact ? TurnWithoutLoss(file.Get(), placement, segments, writer.Descriptor())
            : TurnByDecoding(file.Get(), *transforms, std::move(segments), writer.Descriptor());
  return turned && writer.Commit();
}
