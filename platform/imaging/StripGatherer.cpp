/*
 * Gathers placed strips through two buffers that take turns, strip i in buffer i % 2. The worker
 * gathers strip next once the encoder has released strip next-2, and publishes its progress in
 * gathered_; Acquire waits until gathered_ passes the index it asks for. Finish stores kStopped in
 * released_, which wakes the worker and ends it, then joins the thread.
 */
#include "StripGatherer.h"

#include <algorithm>
#include <system_error>

namespace imaging {

// The strip count rounds up: a placed height of two and a half strips gives 3, and Gather fills
// only the remaining rows of the last one.
CStripGatherer::CStripGatherer(const PixelPlacement& placement, const PixelLayout& source,
                               const std::uint8_t* pixels, const PixelLayout& placed)
    : placement_(placement),
      source_(source),
      pixels_(pixels),
      placed_(placed),
      stripCount_((placed.height + kJpegStripRows - 1) / kJpegStripRows) {}

CStripGatherer::~CStripGatherer() { Finish(); }

bool CStripGatherer::Start() {
  for (CPixelBuffer& strip : strips_)
    if (!strip.Allocate(placed_.stride * kJpegStripRows)) return false;
  try {
    worker_ = std::thread(&CStripGatherer::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: Acquire gathers each strip itself.
  }
  return true;
}

JpegStripSource CStripGatherer::Source() {
  JpegStripSource source;
  source.context = this;
  source.acquire = &CStripGatherer::Acquire;
  source.release = &CStripGatherer::Release;
  return source;
}

const std::uint8_t* CStripGatherer::Acquire(void* context, int index) {
  auto* self = static_cast<CStripGatherer*>(context);
  // An index outside the strip count gets null rather than a buffer.
  if (index < 0 || index >= self->stripCount_) return nullptr;
  if (!self->worker_.joinable()) {
    self->Gather(index);
  } else {
    // wait returns once gathered_ differs from ready, which may still be at or below index, so the
    // loop reloads it and waits again.
    for (int ready = self->gathered_.load(std::memory_order_acquire); ready <= index;
         ready = self->gathered_.load(std::memory_order_acquire))
      self->gathered_.wait(ready, std::memory_order_acquire);
  }
  return self->strips_[static_cast<std::size_t>(index % 2)].Data();
}

void CStripGatherer::Release(void* context, int index) {
  auto* self = static_cast<CStripGatherer*>(context);
  self->released_.store(index + 1, std::memory_order_release);
  self->released_.notify_one();
}

void CStripGatherer::Gather(int index) {
  const int first = index * kJpegStripRows;
  const int count = std::min(kJpegStripRows, placed_.height - first);
  GatherRows(placement_, source_, pixels_, first, count,
             strips_[static_cast<std::size_t>(index % 2)].Data(), placed_.stride);
}

void CStripGatherer::Run() {
  for (int next = 0; next < stripCount_; ++next) {
    // The memory of strip `next` was last used by strip next - 2.
    int released = released_.load(std::memory_order_acquire);
    // Strips 0 and 1 never wait, since released_ starts at 0; kStopped, the largest int, also ends
    // the wait.
    while (released < next - 1) {
      released_.wait(released, std::memory_order_acquire);
      released = released_.load(std::memory_order_acquire);
    }
    if (released == kStopped) return;
    Gather(next);
    gathered_.store(next + 1, std::memory_order_release);
    gathered_.notify_one();
  }
}

void CStripGatherer::Finish() {
  if (!worker_.joinable()) return;
  released_.store(kStopped, std::memory_order_release);
  released_.notify_one();
  worker_.join();
}

}  // namespace imaging
