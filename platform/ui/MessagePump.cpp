#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>

namespace {

thread_local int pumpDepth = 0;

class DepthGuard {
public:
  DepthGuard() { ++pumpDepth; }
  ~DepthGuard() { --pumpDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

void CMessagePump::Pump(unsigned milliseconds) {
  if (QCoreApplication::instance() == nullptr) return;
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return;
  const DepthGuard guard;
  // steady_clock counts in a 64-bit type, so adding even the largest unsigned count of
  // milliseconds cannot wrap.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() <= deadline) {
    // Never waits: false means nothing was pending.
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
  }
}

bool CMessagePump::IsPumping() { return pumpDepth > 0; }
