/*
 * Builds the window title during a transfer from the picture number and count, adding speed and
 * time left once kMeasuringTime has passed, refreshed at most once per kEstimateInterval. Start
 * resets every field and stamps the start, so Update measures elapsed time from it; Title only
 * reads what Update stored.
 */
#include "TransferStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kAppTitle = "Pixferry";
constexpr std::chrono::seconds kEstimateInterval{1};

/// "about 40 s left" (rounded up to 5 s), "about 2 min left", "about 1 h 5 min left".
std::string TimeLeftText(double seconds) {
  char text[64];
  // Under a minute, seconds round up to 5: 37 gives 40.
  const long long whole = std::llround(std::ceil(std::max(seconds, 1.0)));
  if (whole < 60) {
    std::snprintf(text, sizeof text, "about %lld s left", (whole + 4) / 5 * 5);
  } else {
    // Rounds to the nearest minute: 89 s gives 1, 90 s gives 2.
    const long long minutes = (whole + 30) / 60;
    if (minutes < 60)
      std::snprintf(text, sizeof text, "about %lld min left", minutes);
    else
      std::snprintf(text, sizeof text, "about %lld h %lld min left", minutes / 60, minutes % 60);
  }
  return text;
}

}  // namespace

void CTransferStatus::Start(Clock::time_point now) {
  *this = CTransferStatus();
  m_start = now;
}

void CTransferStatus::Update(Clock::time_point now, int index, int count, int percent,
                             std::uint64_t bytes) {
  m_count = std::max(count, 0);
  // Past the last index the number stays at the count.
  m_number = std::clamp(index + 1, 1, std::max(m_count, 1));
  const auto elapsed = now - m_start;
  if (elapsed < kMeasuringTime || m_count == 0) return;
  if (m_haveEstimate && now - m_lastEstimate < kEstimateInterval) return;
  // Time left by pictures, not bytes: the sizes of the pictures to come are not known.
  const double done =
      (std::clamp(index, 0, m_count) + std::clamp(percent, 0, 100) / 100.0) / m_count;
  if (done <= 0) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Average speed since Start, not the recent pace.
  m_bytesPerSecond = static_cast<double>(bytes) / seconds;
  // 7 s elapsed at 0.35 done leaves 7 × 0.65 / 0.35 = 13 s.
  m_secondsLeft = seconds * (1 - std::min(done, 1.0)) / done;
  m_haveEstimate = true;
  m_lastEstimate = now;
}

std::string CTransferStatus::Title() const {
  if (m_count == 0) return kAppTitle;
  char text[160];
  int length = std::snprintf(text, sizeof text, "%s - %d of %d", kAppTitle, m_number, m_count);
  if (m_haveEstimate)
    std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), ", %.1f MB/s, %s",
                  m_bytesPerSecond / 1e6, TimeLeftText(m_secondsLeft).c_str());
  return text;
}
