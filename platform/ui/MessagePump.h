#pragma once

/// Dispatches the calling thread's pending Qt events from inside long work (a download's
/// progress callback), so windows repaint and answer meanwhile.
class CMessagePump {
public:
  /// Dispatches pending events until none is pending or `milliseconds` have passed on a
  /// monotonic clock, whichever comes first; returns at once when nothing is pending or no
  /// Qt application exists. Deferred deletes (deleteLater) are not run.
  static void Pump(unsigned milliseconds);
  /// True while Pump is dispatching on this thread, nested calls included: an input event
  /// seen now came through the pump, not through a dialog's own modal loop.
  static bool IsPumping();
};
