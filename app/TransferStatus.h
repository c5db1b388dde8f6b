#pragma once

#include <chrono>
#include <cstdint>
#include <string>

/// The window title during a transfer: which picture of how many and, once a few seconds
/// have been measured, the speed and the time left, e.g.
/// "Pixferry - 37 of 500, 19.8 MB/s, about 2 min left". The estimates change at most once a
/// second, so the title stays readable while the bars move.
class CTransferStatus {
public:
  using Clock = std::chrono::steady_clock;

  /// How long the transfer is measured before speed and time left are shown.
  static constexpr std::chrono::seconds kMeasuringTime{3};

  /// A transfer starts at `now`.
  void Start(Clock::time_point now);
  /// The transfer stands at picture `index` (0-based) of `count`, `percent` of it done, with
  /// `bytes` copied since Start.
  void Update(Clock::time_point now, int index, int count, int percent, std::uint64_t bytes);
  /// "Pixferry" before the first Update or without pictures; "Pixferry - n of N" while
  /// measuring; then with the speed and the time left.
  std::string Title() const;

private:
  Clock::time_point m_start;
  Clock::time_point m_lastEstimate;
  int m_number = 0;
  int m_count = 0;
  bool m_haveEstimate = false;
  double m_bytesPerSecond = 0;
  double m_secondsLeft = 0;
};
