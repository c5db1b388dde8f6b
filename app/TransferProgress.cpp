/*
 * Keeps the single progress state in a function-local static made on first use.
 */
#include "TransferProgress.h"

TransferProgressState& TransferProgress() {
  static TransferProgressState state;
  return state;
}
