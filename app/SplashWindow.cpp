#include "SplashWindow.h"

HWND CSplashWindow::ShowPopup(unsigned /*timeLimit*/, unsigned /*bitmapId*/, CWnd* /*owner*/) {
  return nullptr;
}

bool CSplashWindow::FilterMessage(MSG* /*msg*/) { return false; }
