#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "JpegCodec.h"
#include "PixelBuffer.h"
#include "PixelPlacement.h"

namespace imaging {

/// Gathers the rows of a placed (mirrored or turned) picture from the decoded one, a strip
/// at a time on a worker thread, while the encoder works on the strip before: the encoder
/// reads rows in order and the placement costs the encoding thread nothing. Two strips take
/// turns. Without a worker (it could not be started) each strip is gathered when asked for.
/// The encoding thread waits on atomics only; nothing is locked.
class CStripGatherer {
public:
  /// `pixels` is the whole source picture laid out as `source`; it must outlive the
  /// gatherer. `placed` is the layout of the placed picture, the strips' row length.
  CStripGatherer(const PixelPlacement& placement, const PixelLayout& source,
                 const std::uint8_t* pixels, const PixelLayout& placed);
  /// Stops the worker.
  ~CStripGatherer();
  CStripGatherer(const CStripGatherer&) = delete;
  CStripGatherer& operator=(const CStripGatherer&) = delete;

  /// Gets the strip memory and starts the worker. False when the memory cannot be had.
  bool Start();
  /// The callbacks for EncodeJpeg; valid while the gatherer lives.
  JpegStripSource Source();
  /// Stops the worker, whether or not the encoder took every strip.
  void Finish();

private:
  static const std::uint8_t* Acquire(void* context, int index);
  static void Release(void* context, int index);
  void Gather(int index);
  void Run();

  // In released_: the encoder will take no more strips.
  static constexpr int kStopped = INT32_MAX;

  PixelPlacement placement_;
  PixelLayout source_;
  const std::uint8_t* pixels_;
  PixelLayout placed_;
  int stripCount_;
  std::array<CPixelBuffer, 2> strips_;
  std::atomic<int> gathered_{0};  // strips ready for the encoder
  std::atomic<int> released_{0};  // strips the encoder is done with, or kStopped
  std::thread worker_;
};

}  // namespace imaging
