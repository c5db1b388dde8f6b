#include "WinApi.h"

#include "Dialog.h"
#include "Wnd.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

namespace {

bool g_quitPosted = false;
int g_quitCode = 0;

struct WndClass {
  bool hasBackground = false;
};

std::map<std::string, WndClass>& WndClasses() {
  static auto* classes = new std::map<std::string, WndClass>;  // lives for the process
  return *classes;
}

}  // namespace

HWND GetDlgItem(HWND dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant value = child->property("qbCtrlId");
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

BOOL DestroyWindow(HWND window) {
  if (window == nullptr) return FALSE;
  if (CWnd* object = CWnd::FromHandlePermanent(window)) return object->CWnd::DestroyWindow();
  // A handle of a window that is gone already is refused, as the window system does.
  if (!QApplication::allWidgets().contains(window)) return FALSE;
  window->hide();
  window->deleteLater();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  g_quitPosted = true;
  g_quitCode = exitCode;
  CDialog::QuitModalLoops();
}

bool IsQuitPosted(int* exitCode) {
  if (exitCode != nullptr) *exitCode = g_quitCode;
  return g_quitPosted;
}

void ClearPostedQuit() {
  g_quitPosted = false;
  g_quitCode = 0;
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

HCURSOR LoadCursor(void* /*instance*/, int cursorId) {
  // Qt windows show the arrow unless told otherwise, so the arrow is the one cursor needed.
  static const QIcon* arrow = new QIcon;
  return cursorId == IDC_ARROW ? arrow : nullptr;
}

const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  const std::string name = "QbWnd:" + std::to_string(classStyle) + ":" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(cursor)) + ":" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(background)) + ":" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(icon));
  auto [entry, added] = WndClasses().try_emplace(name);
  entry->second.hasBackground = background != nullptr;
  return entry->first.c_str();
}

bool WndClassHasBackground(const char* className) {
  if (className == nullptr) return true;
  const auto found = WndClasses().find(className);
  return found == WndClasses().end() || found->second.hasBackground;
}
