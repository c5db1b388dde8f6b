#include "CameraWalk.h"

#include <algorithm>

namespace {

// The SDK hands its progress callback nothing of the walk but a 32-bit context value, too
// small for a pointer; it calls back on the thread that called it, inside the call. So the
// callback finds its walk through a pointer private to that thread, set for the walk's life
// and given back to the walk before it: a walk started from a window event that the callback
// dispatches is found while it runs, and the outer walk again after it. No other thread and
// no later walk can reach a walk this way, and nothing outlives the walk. A table of live
// walks keyed by the context value would serve too, but it would be state of the whole
// process, with a lock and numbers to hand out, for calls that never leave their thread.
thread_local CCameraWalk* t_currentWalk = nullptr;

}  // namespace

CCameraWalk::CCameraWalk(CProgressReceiver* receiver, const std::atomic<bool>& stop)
    : m_receiver(receiver), m_stop(stop), m_previous(t_currentWalk) {
  t_currentWalk = this;
}

CCameraWalk::~CCameraWalk() { t_currentWalk = m_previous; }

CCameraWalk* CCameraWalk::Current() { return t_currentWalk; }

void CCameraWalk::Begin() {
  m_progress = WalkProgress{};
  m_bytesBefore = 0;
  m_itemBytes = 0;
  m_measuringPace = false;
  Show(m_progress);
}

void CCameraWalk::SetItems(int count, std::uint64_t bytes) {
  m_progress.itemCount = std::max(count, 0);
  m_progress.bytesTotal = bytes;
}

void CCameraWalk::AtItem(int index, std::uint64_t bytes) {
  m_bytesBefore += m_itemBytes;
  m_itemBytes = bytes;
  m_progress.itemIndex = index;
  m_progress.bytesDone = m_bytesBefore;
}

void CCameraWalk::MeasurePace() {
  m_measuringPace = true;
  m_copiedBytes = 0;
  m_readingBytes = 0;
  m_pace.Start(CTransferPace::Clock::now());
}

void CCameraWalk::Reading(std::uint64_t bytes) { m_readingBytes = bytes; }

void CCameraWalk::Copied(std::uint64_t bytes) { m_copiedBytes += bytes; }

void CCameraWalk::ItemProgress(int percent) {
  WalkProgress& progress = m_progress;
  // A camera that reports no items but delivers some has no share to show: 0.
  progress.itemsPercent = progress.itemCount > 0
                              ? static_cast<int>(static_cast<std::int64_t>(progress.itemIndex) *
                                                 100 / progress.itemCount)
                              : 0;
  progress.itemPercent = percent;
  const auto share = [percent](std::uint64_t bytes) {
    return bytes * static_cast<std::uint64_t>(std::clamp(percent, 0, 100)) / 100;
  };
  progress.bytesDone = m_bytesBefore + share(m_itemBytes);
  if (m_measuringPace) {
    m_pace.Update(CTransferPace::Clock::now(), progress.itemIndex, progress.itemCount, percent,
                  m_copiedBytes + share(m_readingBytes));
    progress.bytesPerSecond = m_pace.BytesPerSecond();
    progress.secondsLeft = m_pace.SecondsLeft();
  }
  Show(progress);
}

void CCameraWalk::ShowBars(int itemsPercent, int itemPercent) {
  m_progress.itemsPercent = itemsPercent;
  m_progress.itemPercent = itemPercent;
  Show(m_progress);
}

void CCameraWalk::Show(const WalkProgress& progress) const {
  if (m_receiver != nullptr) m_receiver->ShowProgress(progress);
}

void CCameraWalk::Settled(const ItemOutcome& outcome) const {
  if (m_receiver != nullptr) m_receiver->ItemSettled(outcome);
}
