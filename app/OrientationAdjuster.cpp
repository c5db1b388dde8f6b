#include "OrientationAdjuster.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "QbExifFile.h"
#include "imaging/ExifOrientation.h"
#include "imaging/Picture.h"

using namespace imaging;

namespace {

constexpr int kOrientationTag = 274;
constexpr std::uint8_t kAdjustedQuality = 99;

// The tag's value truncated toward zero; anything that is not a number from 1 to 8 after
// that (including NaN and values no int can hold) becomes 0, which counts as out of range.
int OrientationFromValue(double value) {
  const double whole = std::trunc(value);
  return whole >= 1 && whole <= 8 ? static_cast<int>(whole) : 0;
}

// The size of the file when it is a regular file that starts with a JPEG's start-of-image
// marker followed by another marker; three bytes decide, so a movie or sound file from the
// camera is never read whole. Opened without blocking, so a FIFO cannot hold the transfer up.
std::optional<std::int64_t> JpegFileSize(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  unsigned char start[3] = {};
  const bool jpeg = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
                    start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
  close(fd);
  if (!jpeg) return std::nullopt;
  return std::int64_t{info.st_size};
}

// Memory allowed beyond the picture's own, for headers, markers and a camera's preview.
constexpr std::int64_t kSlackBytes = std::int64_t{8} << 20;

// The EXIF reader holds the whole file, so its memory follows the file. A camera's JPEG is
// smaller than its decoded picture; a file larger than 1.5 times the picture its headers
// declare (plus slack) is something else behind a JPEG header and is not read, which keeps
// the step's memory bounded by the picture, not by the file.
bool FitsItsPicture(const char* path, std::int64_t fileSize) {
  if (fileSize <= kSlackBytes) return true;
  CPicture picture;  // reads the headers only
  if (!picture.Load(path)) return false;
  const std::int64_t decoded =
      std::int64_t{picture.GetWidth()} * picture.GetHeight() * picture.GetComponents();
  return fileSize <= decoded + decoded / 2 + kSlackBytes;
}

}  // namespace

void COrientationAdjuster::ReleaseMemory() {
  CPicture::ReleaseCachedMemory();
  // The EXIF reader's whole-file buffers come from the C heap, which keeps freed memory
  // for the process unless asked to give it back.
  malloc_trim(0);
}

bool COrientationAdjuster::Adjust(const char* path) {
  if (path == nullptr || *path == '\0' || strnlen(path, QB_MAX_PATH) >= QB_MAX_PATH) return false;

  const std::optional<std::int64_t> size = JpegFileSize(path);
  if (!size) return true;  // not a JPEG file: nothing to adjust
  if (!FitsItsPicture(path, *size)) return false;

  int orientation = 1;
  {
    CQbExifFile exif;
    if (!exif.Open(path)) return true;  // not a JPEG file with EXIF data: nothing to adjust
    double value = 0;
    if (exif.GetValueDouble(kOrientationTag, value)) orientation = OrientationFromValue(value);
    exif.Close();
  }
  if (orientation == 1) return true;
  const auto transforms = TransformsForExifOrientation(orientation);
  if (!transforms) return false;

  // The upright copy keeps the picture's time, so a later transfer still knows it.
  struct stat before {};
  if (::stat(path, &before) != 0) return false;
  CPicture picture(CPicture::kTypeUnknown);
  if (!picture.Load(path, CPicture::kTypeUnknown)) return false;
  picture.SetJpegQuality(kAdjustedQuality);
  for (const PictureTransform transform : *transforms)
    if (!picture.Transform(transform)) return false;
  if (!picture.Save(path, CPicture::kTypeJpeg)) return false;
  const timespec times[2] = {before.st_atim, before.st_mtim};
  return ::utimensat(AT_FDCWD, path, times, 0) == 0;
}
