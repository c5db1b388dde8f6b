#include "ProgressReceiver.h"

#include "TransferProgress.h"

CProgressReceiver::~CProgressReceiver() {
  // The progress state outlives every walk; a callback must never reach a dead receiver.
  TransferProgressState& progress = TransferProgress();
  if (progress.receiver == this) progress.receiver = nullptr;
}
