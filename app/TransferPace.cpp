/*
 * Estimates speed and time left from the time since Start and the share of items done, at most
 * once per kEstimateInterval and only after kMeasuringTime.
 */
#include "TransferPace.h"

#include <algorithm>

namespace {

constexpr std::chrono::seconds kEstimateInterval{1};

}  // namespace

void CTransferPace::Start(Clock::time_point now) {
  *this = CTransferPace();
  m_start = now;
}

void CTransferPace::Update(Clock::time_point now, int index, int count, int percent,
                           std::uint64_t bytes) {
  const auto elapsed = now - m_start;
  if (elapsed < kMeasuringTime || count <= 0) return;
  if (m_haveEstimate && now - m_lastEstimate < kEstimateInterval) return;
  // Item 2 of 10 at 50% gives (2 + 0.5) / 10 = 0.25; after 20 s, 20 * 0.75 / 0.25 = 60 s are left.
  const double done = (std::clamp(index, 0, count) + std::clamp(percent, 0, 100) / 100.0) / count;
  if (done <= 0) return;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  m_bytesPerSecond = static_cast<double>(bytes) / seconds;
  m_secondsLeft = seconds * (1 - std::min(done, 1.0)) / done;
  m_haveEstimate = true;
  m_lastEstimate = now;
}
