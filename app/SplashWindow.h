#pragma once

#include "Wnd.h"

/// The bitmap popup: the start-up splash and the About window.
class CSplashWindow : public CWnd {
public:
  /// Shows bitmap `bitmapId` in a popup over `owner`, closed after `timeLimit` ms (0: only by
  /// a key or mouse press). Returns the popup's window, or null when none is shown.
  static HWND ShowPopup(unsigned timeLimit, unsigned bitmapId, CWnd* owner);
  /// True when `msg`, a key or mouse press, closed the current popup and must go no further.
  static bool FilterMessage(MSG* msg);
};
