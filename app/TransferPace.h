#pragma once

#include <chrono>
#include <cstdint>

/// The pace of a transfer: its speed and the time it still needs, measured from its start.
/// Nothing is told for the first few seconds, and the figures change at most once a second,
/// so a line showing them stays readable while the bars move.
class CTransferPace {
public:
  using Clock = std::chrono::steady_clock;

  /// How long the transfer is measured before speed and time left are told.
  static constexpr std::chrono::seconds kMeasuringTime{3};

  /// A transfer starts at `now`; nothing is measured yet.
  void Start(Clock::time_point now);
  /// The transfer stands at item `index` (0-based) of `count`, `percent` of it done, with
  /// `bytes` copied since Start.
  void Update(Clock::time_point now, int index, int count, int percent, std::uint64_t bytes);

  /// Bytes copied per second; 0 until measured.
  double BytesPerSecond() const { return m_bytesPerSecond; }
  /// Seconds the transfer still needs, by its items; negative until measured.
  double SecondsLeft() const { return m_haveEstimate ? m_secondsLeft : -1; }

private:
  Clock::time_point m_start;
  Clock::time_point m_lastEstimate;
  bool m_haveEstimate = false;
  double m_bytesPerSecond = 0;
  double m_secondsLeft = 0;
};
