#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "JpegCodec.h"
#include "PixelBuffer.h"
#include "PixelPlacement.h"

/// Moves decoded strips of rows to their place in the target picture on a worker thread,
/// while the decoder fills the next strip: the rotation, and the first touch of the
/// target's fresh memory, then cost the decoding thread nothing. Two strips take turns.
/// Without a worker (it could not be started) each strip is placed as it arrives.
/// The decoding thread waits on atomics only; nothing is locked.
class CStripPlacer {
public:
  /// `target` has the placed size with `targetStride` bytes per row and must outlive the
  /// placer; `header` gives the source size and components.
  CStripPlacer(const PixelPlacement& placement, const JpegHeader& header, std::uint8_t* target,
               std::size_t targetStride);
  /// Waits for the strips handed over and stops the worker.
  ~CStripPlacer();
  CStripPlacer(const CStripPlacer&) = delete;
  CStripPlacer& operator=(const CStripPlacer&) = delete;

  /// Gets the strip memory and starts the worker. False when the memory cannot be had.
  bool Start();
  /// The callbacks for DecodeJpeg; valid while the placer lives.
  JpegStripSink Sink();
  /// Returns once every strip handed over is in its place; the worker is stopped.
  void Finish();

private:
  static std::uint8_t* Acquire(void* context, int index);
  static void Submit(void* context, int index, int firstRow, int rowCount);
  void Place(int index);
  void Run();

  static constexpr int kStopped = -1;

  PixelPlacement placement_;
  JpegHeader header_;
  std::uint8_t* target_;
  std::size_t targetStride_;
  std::size_t rowBytes_;
  std::array<CPixelBuffer, 2> strips_;
  std::array<int, 2> firstRow_{};
  std::array<int, 2> rowCount_{};
  std::atomic<int> submitted_{0};  // strips handed over, or kStopped
  std::atomic<int> finished_{0};   // strips in their place
  std::thread worker_;
};
