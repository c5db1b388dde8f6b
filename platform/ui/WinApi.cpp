#include "WinApi.h"

#include "Wnd.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QWidget>

BOOL DestroyWindow(HWND window) {
  if (window == nullptr) return FALSE;
  if (CWnd* object = CWnd::FromHandlePermanent(window)) return object->CWnd::DestroyWindow();
  // A handle of a window that is gone already is refused, as the window system does.
  if (!QApplication::allWidgets().contains(window)) return FALSE;
  window->hide();
  window->deleteLater();
  return TRUE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      const QScreen* screen = QGuiApplication::primaryScreen();
      if (screen == nullptr) return 0;
      return index == SM_CXSCREEN ? screen->geometry().width() : screen->geometry().height();
    }
    default:
      return 0;
  }
}

HWND GetForegroundWindow() { return QApplication::activeWindow(); }

BOOL SetForegroundWindow(HWND window) {
  if (window == nullptr) return FALSE;
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
  return TRUE;
}

HCURSOR LoadCursor(void* /*instance*/, int cursorId) {
  // Qt windows show the arrow unless told otherwise, so the arrow is the one cursor needed.
  static const QIcon* arrow = new QIcon;
  return cursorId == IDC_ARROW ? arrow : nullptr;
}
