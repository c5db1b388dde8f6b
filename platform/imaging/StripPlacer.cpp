/*
 * Moves decoded strips into the target through PlaceRows, either on a worker thread or inline in
 * Submit. The decoder asks Acquire for a strip's memory, fills it and hands it over with Submit,
 * and two buffers take turns by index parity. submitted_ counts strips handed over and finished_
 * counts strips placed. Acquire waits on finished_, Run waits on submitted_, and Finish drains
 * both before stopping the worker with kStopped. Start must succeed before the Sink callbacks are
 * used.
 */
#include "StripPlacer.h"

#include <system_error>

// rowBytes_ is one packed source row: width 1000 with 3 components gives 3000 bytes, and each
// strip buffer holds kJpegStripRows such rows.
CStripPlacer::CStripPlacer(const PixelPlacement& placement, const JpegHeader& header,
                           std::uint8_t* target, std::size_t targetStride)
    : placement_(placement),
      header_(header),
      target_(target),
      targetStride_(targetStride),
      rowBytes_(static_cast<std::size_t>(header.width) *
                static_cast<std::size_t>(header.components)) {}

CStripPlacer::~CStripPlacer() { Finish(); }

bool CStripPlacer::Start() {
  for (CPixelBuffer& strip : strips_)
    if (!strip.Allocate(rowBytes_ * kJpegStripRows)) return false;
  // A failed thread creation leaves worker_ unjoinable, which Submit and Finish test to take the
  // inline path.
  try {
    worker_ = std::thread(&CStripPlacer::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: Submit places each strip itself.
  }
  return true;
}

JpegStripSink CStripPlacer::Sink() {
  JpegStripSink sink;
  sink.context = this;
  sink.acquire = &CStripPlacer::Acquire;
  sink.submit = &CStripPlacer::Submit;
  return sink;
}

std::uint8_t* CStripPlacer::Acquire(void* context, int index) {
  auto* self = static_cast<CStripPlacer*>(context);
  // The memory of strip `index` was last used by strip index - 2.
  for (int done = self->finished_.load(std::memory_order_acquire); done < index - 1;
       done = self->finished_.load(std::memory_order_acquire))
    self->finished_.wait(done, std::memory_order_acquire);
  // Example: strip 5 uses slot 1, last used by strip 3; the wait returns once finished_ reaches 4.
  return self->strips_[static_cast<std::size_t>(index % 2)].Data();
}

void CStripPlacer::Submit(void* context, int index, int firstRow, int rowCount) {
  auto* self = static_cast<CStripPlacer*>(context);
  const auto slot = static_cast<std::size_t>(index % 2);
  self->firstRow_[slot] = firstRow;
  self->rowCount_[slot] = rowCount;
  if (!self->worker_.joinable()) {
    self->Place(index);
    // Without a worker both counters move together, so Acquire never waits.
    self->finished_.store(index + 1, std::memory_order_release);
    self->submitted_.store(index + 1, std::memory_order_release);
    return;
  }
  self->submitted_.store(index + 1, std::memory_order_release);
  // firstRow_ and rowCount_ are written before this release store, so Run's acquire load sees
  // them.
  self->submitted_.notify_one();
}

void CStripPlacer::Place(int index) {
  const auto slot = static_cast<std::size_t>(index % 2);
  const std::uint8_t* rows[kJpegStripRows];
  // rowCount_ must not exceed kJpegStripRows, the length of rows.
  for (int i = 0; i < rowCount_[slot]; ++i)
    rows[i] = strips_[slot].Data() + static_cast<std::size_t>(i) * rowBytes_;
  PlaceRows(placement_, header_.components, header_.width, header_.height, firstRow_[slot],
            rowCount_[slot], rows, target_, targetStride_);
}

void CStripPlacer::Run() {
  for (int next = 0;; ++next) {
    int submitted = submitted_.load(std::memory_order_acquire);
    while (submitted != kStopped && submitted <= next) {
      submitted_.wait(submitted, std::memory_order_acquire);
      submitted = submitted_.load(std::memory_order_acquire);
    }
    if (submitted == kStopped) return;
    Place(next);
    // Wakes an Acquire or Finish waiting for this strip's buffer or for the drain.
    finished_.store(next + 1, std::memory_order_release);
    finished_.notify_one();
  }
}

void CStripPlacer::Finish() {
  if (!worker_.joinable()) return;
  const int submitted = submitted_.load(std::memory_order_acquire);
  for (int done = finished_.load(std::memory_order_acquire); done < submitted;
       done = finished_.load(std::memory_order_acquire))
    finished_.wait(done, std::memory_order_acquire);
  // The stop mark is stored only after every submitted strip is placed, because Run returns on it
  // without placing anything still pending.
  submitted_.store(kStopped, std::memory_order_release);
  submitted_.notify_one();
  worker_.join();
}
