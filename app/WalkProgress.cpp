#include "WalkProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

/// "about 40 s left" (rounded up to 5 s), "about 2 min left", "about 1 h 5 min left".
std::string TimeLeftText(double seconds) {
  char text[64];
  const long long whole = std::llround(std::ceil(std::max(seconds, 1.0)));
  if (whole < 60) {
    std::snprintf(text, sizeof text, "about %lld s left", (whole + 4) / 5 * 5);
  } else {
    const long long minutes = (whole + 30) / 60;
    if (minutes < 60)
      std::snprintf(text, sizeof text, "about %lld min left", minutes);
    else
      std::snprintf(text, sizeof text, "about %lld h %lld min left", minutes / 60, minutes % 60);
  }
  return text;
}

}  // namespace

std::string ProgressLine(const WalkProgress& progress) {
  if (progress.itemCount <= 0) return "";
  // The end of the walk stands past the last item: the number stays at the count.
  const int number = std::clamp(progress.itemIndex + 1, 1, progress.itemCount);
  char text[160];
  const int length = std::snprintf(text, sizeof text, "%d of %d", number, progress.itemCount);
  if (progress.secondsLeft >= 0)
    std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ", %.1f MB/s, %s",
                  progress.bytesPerSecond / 1e6, TimeLeftText(progress.secondsLeft).c_str());
  return text;
}
