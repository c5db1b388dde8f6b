#pragma once

#include "Wnd.h"

/// A progress bar of a dialog; its range is 0 to 100 until set.
class CProgressCtrl : public CWnd {
public:
  void SetRange(short lower, short upper);
  /// Returns the previous position. Positions outside the range are clamped into it.
  int SetPos(int position);
};
