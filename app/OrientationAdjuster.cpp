#include "OrientationAdjuster.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>

#include "ExifOrientation.h"
#include "Picture.h"
#include "QbExifFile.h"

namespace {

constexpr int kOrientationTag = 274;
constexpr std::uint8_t kAdjustedQuality = 99;

// The tag's value truncated toward zero; anything that is not a number from 1 to 8 after
// that (including NaN and values no int can hold) becomes 0, which counts as out of range.
int OrientationFromValue(double value) {
  const double whole = std::trunc(value);
  return whole >= 1 && whole <= 8 ? static_cast<int>(whole) : 0;
}

}  // namespace

bool COrientationAdjuster::Adjust(const char* path) {
  if (path == nullptr || *path == '\0' || strnlen(path, QB_MAX_PATH) >= QB_MAX_PATH) return false;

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
