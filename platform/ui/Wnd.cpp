/*
 * Binds CWnd objects to Qt widgets. A process-wide map from widget to object lets a handle find
 * its object. CreateEx makes an owned TWindowHost widget, while SubclassDlgItem borrows an
 * existing control and watches its destroyed signal. Messages from the host, timers and
 * SendMessage all enter WindowProc, which searches the class's message maps from derived to base
 * (OnCommand for WM_COMMAND, OnWndMsg for everything else) and falls back to DefWindowProc. There
 * are two teardown paths: ReleaseWindow runs when the object gives up its widget, and WindowGone
 * runs when the widget disappears first. Both drop the map entry and the timers, and DestroyWindow
 * and WindowGone end in PostNcDestroy, which may delete the object, so nothing touches members
 * after it.
 */
#include "Wnd.h"

#include "ControlIds.h"
#include "DispatchScope.h"
#include "Menu.h"
#include "StandardDialogs.h"
#include "WindowClasses.h"
#include "WindowHost.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// Entries are added by AttachWidget and SubclassDlgItem and removed by ReleaseWindow and
// WindowGone; a later registration of the same widget replaces the earlier object.
std::unordered_map<QWidget*, CWnd*>& WindowObjects() {
  static auto* objects = new std::unordered_map<QWidget*, CWnd*>;  // lives for the process
  return *objects;
}

// The message being handled, for Default(). Kept outside the objects because a handler may
// delete its own object.
MSG* g_currentMessage = nullptr;

// After Detach, the host's destructor no longer calls OnHostGone, so an object that has already
// released its widget is not told a second time.
void DetachHost(QWidget* widget) {
  if (auto* host = dynamic_cast<CWindowHost*>(widget)) host->Detach();
  if (auto* host = dynamic_cast<TWindowHost<QDialog>*>(widget)) host->Detach();
}

}  // namespace

/// Watches a control widget that the object does not own, so the object learns when it goes.
class CWindowLink {
public:
  // The connection is kept so it can be cut when the object lets go first; otherwise the widget's
  // later destruction would call WindowGone on an object that may no longer exist.
  QMetaObject::Connection destroyed;
};

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Destroying the object deletes an owned widget, but unlike DestroyWindow it does not call
  // PostNcDestroy.
  if (m_hWnd != nullptr) ReleaseWindow(true);
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  const auto found = WindowObjects().find(window);
  return found == WindowObjects().end() ? nullptr : found->second;
}

void CWnd::AttachWidget(HWND widget, DWORD style, DWORD exStyle) {
  m_hWnd = widget;
  m_ownsWidget = true;
  m_style = style;
  m_exStyle = exStyle;
  WindowObjects()[widget] = this;
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND owner, void* /*menu*/,
                    void* /*param*/) {
  // An object holds at most one widget, so a second CreateEx fails.
  if (m_hWnd != nullptr) return FALSE;
  Qt::WindowFlags flags = Qt::Window;
  if ((style & WS_POPUP) != 0) flags |= Qt::FramelessWindowHint;
  auto* host = new CWindowHost(this, owner, flags);
  // A popup appears over its owner without taking the keyboard from it.
  if ((style & WS_POPUP) != 0) host->setAttribute(Qt::WA_ShowWithoutActivating);
  if (!WndClassHasBackground(className)) {
    // The window paints every pixel itself; nothing is erased before its paint.
    host->setAttribute(Qt::WA_NoSystemBackground);
    host->setAttribute(Qt::WA_OpaquePaintEvent);
  }
  host->setWindowTitle(QString::fromUtf8(windowName != nullptr ? windowName : ""));
  // Negative sizes are clamped to 0; position and size are the widget's geometry, not its frame.
  host->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
  AttachWidget(host, style, exStyle);
  if ((style & WS_VISIBLE) != 0) host->show();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (m_hWnd != nullptr || parent == nullptr) return FALSE;
  // The control stays owned by its dialog, so m_ownsWidget is false and ReleaseWindow never
  // deletes it.
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  if (control == nullptr) return FALSE;
  m_hWnd = control;
  m_ownsWidget = false;
  WindowObjects()[control] = this;
  m_link = std::make_unique<CWindowLink>();
  m_link->destroyed = QObject::connect(control, &QObject::destroyed, [this] { WindowGone(); });
  return TRUE;
}

// Timers are stopped first so that no WM_TIMER reaches an object without a window. A borrowed
// control is only unlinked. An owned host is detached before deletion so that its destructor does
// not call back into this object.
void CWnd::ReleaseWindow(bool deleteWidget) {
  QWidget* widget = m_hWnd;
  if (widget == nullptr) return;
  // deleteLater rather than delete, because this may be running inside one of these timers' own
  // timeout handlers.
  for (auto& [id, timer] : m_timers) {
    timer->stop();
    timer->deleteLater();
  }
  m_timers.clear();
  if (m_link) QObject::disconnect(m_link->destroyed);
  m_link.reset();
  WindowObjects().erase(widget);
  m_hWnd = nullptr;
  if (!m_ownsWidget) return;
  m_ownsWidget = false;
  DetachHost(widget);
  if (!deleteWidget) return;
  // Hiding first makes the window disappear at once even when the deletion itself is deferred.
  widget->hide();
  // Qt may still touch a widget whose event is being handled; delete it once back in a loop.
  if (CDispatchScope::Active())
    widget->deleteLater();
  else
    delete widget;
}

// Runs while the widget is already being destroyed, so nothing is deleted here; the timers are the
// widget's children and go with it. PostNcDestroy is called last because it may delete this.
void CWnd::WindowGone() {
  if (m_hWnd == nullptr) return;
  WindowObjects().erase(m_hWnd);
  m_hWnd = nullptr;
  m_ownsWidget = false;
  m_timers.clear();  // children of the widget: they go with it
  if (m_link) QObject::disconnect(m_link->destroyed);
  m_link.reset();
  PostNcDestroy();
}

// Returns FALSE when there is no window, so PostNcDestroy runs at most once per window. It comes
// after the release because it may delete the object.
BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  ReleaseWindow(true);
  PostNcDestroy();
  return TRUE;
}

void CWnd::PostNcDestroy() {}

BOOL CWnd::PreTranslateMessage(MSG* /*msg*/) { return FALSE; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return WindowProc(message, wParam, lParam);
}

// The outer message is saved and restored so that Default() inside a nested SendMessage replays
// the inner message and, after it returns, the outer one again.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg;
  msg.hwnd = m_hWnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  MSG* outer = g_currentMessage;
  g_currentMessage = &msg;
  LRESULT result = 0;
  // The handler may destroy this object: nothing below touches a member afterwards.
  if (message == WM_COMMAND) {
    // WM_COMMAND never reaches OnWndMsg; an unmatched command goes to DefWindowProc, which returns
    // 0 for it.
    if (!OnCommand(wParam, lParam)) result = DefWindowProc(message, wParam, lParam);
  } else if (!OnWndMsg(message, wParam, lParam, &result)) {
    result = DefWindowProc(message, wParam, lParam);
  }
  g_currentMessage = outer;
  return result;
}

// Maps are walked from the most derived class through baseMap, and the first matching entry wins,
// so a derived handler overrides a base one. Each entry list ends with a null handler. WM_COMMAND
// entries are skipped here because they also need an id and code match.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->baseMap != nullptr ? map->baseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler != nullptr; ++entry) {
      if (entry->message != message || message == WM_COMMAND) continue;
      *result = entry->handler(this, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // MAKEWPARAM(1001, CBN_SELCHANGE) is 0x000103E9, giving code 1 and id 1001; only an entry with
  // both values matches.
  const UINT code = HIWORD(wParam);
  const UINT id = LOWORD(wParam);
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->baseMap != nullptr ? map->baseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler != nullptr; ++entry) {
      if (entry->message != WM_COMMAND || entry->code != code || entry->id != id) continue;
      entry->handler(this, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

// Called outside any handler, it does nothing and returns 0.
LRESULT CWnd::Default() {
  if (g_currentMessage == nullptr) return 0;
  return DefWindowProc(g_currentMessage->message, g_currentMessage->wParam,
                       g_currentMessage->lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      // This may delete the object through PostNcDestroy, so the case returns without touching any
      // member.
      DestroyWindow();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are masked off, so 0xF062 is treated as SC_CLOSE. Closing goes through
      // WM_CLOSE so that the window's own handler can refuse it.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessage(WM_CLOSE);
          break;
        case SC_MINIMIZE:
          ShowWindow(SW_SHOWMINIMIZED);
          break;
        case SC_RESTORE:
          ShowWindow(SW_SHOWNORMAL);
          break;
        case SC_MOVE:
          if (m_hWnd != nullptr && m_hWnd->windowHandle() != nullptr)
            m_hWnd->windowHandle()->startSystemMove();
          break;
        default:
          break;
      }
      return 0;
    case WM_SETICON: {
      // Any wParam other than ICON_BIG selects the small slot. Qt has one window icon, so the
      // sizes of both slots are merged into it. The previous icon of that slot is returned.
      const int slot = wParam == ICON_BIG ? 1 : 0;
      const HICON previous = m_icons[slot];
      m_icons[slot] = reinterpret_cast<HICON>(lParam);
      if (m_hWnd != nullptr) {
        QIcon combined;
        for (HICON icon : m_icons) {
          if (icon == nullptr) continue;
          for (const QSize& size : icon->availableSizes()) combined.addPixmap(icon->pixmap(size));
        }
        m_hWnd->setWindowIcon(combined);
      }
      return reinterpret_cast<LRESULT>(previous);
    }
    default:
      return 0;
  }
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The base map holds only the terminator, so CWnd itself handles nothing through maps and
  // everything falls to DefWindowProc.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

// These default handlers replay the current message through DefWindowProc.
void CWnd::OnTimer(UINT_PTR /*id*/) { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSysCommand(UINT /*id*/, LPARAM /*lParam*/) { Default(); }
void CWnd::OnPaint() { Default(); }
LRESULT CWnd::OnHostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(message, wParam, lParam);
}
void CWnd::OnHostGone() { WindowGone(); }
bool CWnd::HasSystemMenu() const { return (m_style & WS_SYSMENU) != 0; }
void CWnd::OnHostSystemMenu(int globalX, int globalY) { ShowSystemMenu(globalX, globalY); }

// Returns whether the window was visible before, not whether the call worked; SW_SHOW and unknown
// commands both just show the widget.
BOOL CWnd::ShowWindow(int command) {
  if (m_hWnd == nullptr) return FALSE;
  const BOOL wasVisible = m_hWnd->isVisible() ? TRUE : FALSE;
  switch (command) {
    case SW_HIDE:
      m_hWnd->hide();
      break;
    case SW_SHOWMINIMIZED:
      m_hWnd->showMinimized();
      break;
    case SW_SHOWNORMAL:
      m_hWnd->showNormal();
      break;
    default:
      m_hWnd->show();
      break;
  }
  return wasVisible;
}

void CWnd::UpdateWindow() {
  if (m_hWnd != nullptr && m_hWnd->isVisible()) m_hWnd->repaint();
}

BOOL CWnd::EnableWindow(BOOL enable) {
  if (m_hWnd == nullptr) return FALSE;
  // Returns TRUE when the window was disabled before the call.
  const BOOL wasDisabled = m_hWnd->isEnabled() ? FALSE : TRUE;
  m_hWnd->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd != nullptr && m_hWnd->isEnabled(); }
BOOL CWnd::IsWindowVisible() const { return m_hWnd != nullptr && m_hWnd->isVisible(); }
BOOL CWnd::IsIconic() const { return m_hWnd != nullptr && m_hWnd->isMinimized(); }

void CWnd::SetWindowText(const char* text) {
  if (m_hWnd == nullptr) return;
  const QString value = QString::fromUtf8(text != nullptr ? text : "");
  if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd))
    edit->setText(value);
  else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
    button->setText(value);
  else if (auto* group = qobject_cast<QGroupBox*>(m_hWnd))
    group->setTitle(value);
  else if (auto* label = qobject_cast<QLabel*>(m_hWnd))
    label->setText(value);
  else if (m_hWnd->isWindow())
    m_hWnd->setWindowTitle(value);
}

std::string CWnd::GetWindowText() const {
  if (m_hWnd == nullptr) return {};
  QString value;
  if (auto* edit = qobject_cast<QLineEdit*>(m_hWnd))
    value = edit->text();
  else if (auto* button = qobject_cast<QAbstractButton*>(m_hWnd))
    value = button->text();
  else if (auto* group = qobject_cast<QGroupBox*>(m_hWnd))
    value = group->title();
  else if (auto* label = qobject_cast<QLabel*>(m_hWnd))
    value = label->text();
  else if (auto* combo = qobject_cast<QComboBox*>(m_hWnd))
    value = combo->currentText();
  else if (m_hWnd->isWindow())
    value = m_hWnd->windowTitle();
  return value.toUtf8().toStdString();
}

int CWnd::GetWindowText(char* buffer, int maxCount) const {
  if (buffer == nullptr || maxCount <= 0) return 0;
  const std::string text = GetWindowText();
  // With "Hello" and maxCount 4, three bytes "Hel" are copied, a NUL is added, and 3 is returned.
  const size_t count = std::min(text.size(), static_cast<size_t>(maxCount - 1));
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

void CWnd::GetWindowRect(RECT* rect) const {
  if (rect == nullptr) return;
  *rect = RECT{};
  if (m_hWnd == nullptr) return;
  QRect frame = m_hWnd->frameGeometry();
  // A child's frame is relative to its parent, so it is mapped to screen coordinates; right and
  // bottom are exclusive, left plus width.
  if (!m_hWnd->isWindow()) frame.moveTopLeft(m_hWnd->parentWidget()->mapToGlobal(frame.topLeft()));
  *rect =
      RECT{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

void CWnd::GetClientRect(RECT* rect) const {
  if (rect == nullptr) return;
  *rect = RECT{};
  if (m_hWnd != nullptr) *rect = RECT{0, 0, m_hWnd->width(), m_hWnd->height()};
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
  if (m_hWnd == nullptr) return;
  // The window is centred over alternateOwner or else its parent, or over the screen's work area
  // when that owner is hidden or minimised.
  QWidget* owner = alternateOwner != nullptr ? alternateOwner->m_hWnd : m_hWnd->parentWidget();
  const QScreen* screen = owner != nullptr ? owner->screen() : m_hWnd->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect work = screen->availableGeometry();
  const QRect around = owner != nullptr && owner->isVisible() && !owner->isMinimized()
                           ? owner->frameGeometry()
                           : work;
  const QRect frame = m_hWnd->frameGeometry();
  // Windows' arithmetic: the centre of the area (right edge exclusive) less half the size.
  int x = (around.left() + around.left() + around.width()) / 2 - frame.width() / 2;
  int y = (around.top() + around.top() + around.height()) / 2 - frame.height() / 2;
  // The max is applied after the min, so a frame wider than the work area ends up at its left
  // edge.
  x = std::max(std::min(x, work.left() + work.width() - frame.width()), work.left());
  y = std::max(std::min(y, work.top() + work.height() - frame.height()), work.top());
  m_hWnd->move(x, y);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void* /*timerProc*/) {
  if (m_hWnd == nullptr) return 0;
  // There is one QTimer per id, a child of the widget. Calling again with the same id restarts it
  // with the new interval, and an elapse of 0 becomes 1 ms. Returns 0 when there is no window.
  QTimer*& timer = m_timers[id];
  if (timer == nullptr) {
    timer = new QTimer(m_hWnd);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id] {
      // The scope marks an event in progress, so a DestroyWindow from the timer handler defers
      // deleting the widget.
      CDispatchScope scope;
      SendMessage(WM_TIMER, id);
    });
  }
  timer->start(static_cast<int>(std::max(elapse, 1u)));
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  const auto found = m_timers.find(id);
  if (found == m_timers.end()) return FALSE;
  found->second->stop();
  // Deletion is deferred because KillTimer may be called from this same timer's timeout.
  found->second->deleteLater();
  m_timers.erase(found);
  return TRUE;
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT /*flags*/) {
  const DWORD old = m_style;
  // Returns FALSE when no bit changes, such as when adding a bit that is already set.
  m_style = (m_style & ~remove) | add;
  if (m_style == old) return FALSE;
  ApplyStyle();
  return TRUE;
}

// Only top-level windows are affected, and only WS_MINIMIZEBOX reaches Qt; returning early when
// the flag already matches avoids the hide and show.
void CWnd::ApplyStyle() {
  if (m_hWnd == nullptr || !m_hWnd->isWindow()) return;
  const bool minimizeBox = (m_style & WS_MINIMIZEBOX) != 0;
  if (m_hWnd->windowFlags().testFlag(Qt::WindowMinimizeButtonHint) == minimizeBox) return;
  const bool visible = m_hWnd->isVisible();
  m_hWnd->setWindowFlag(Qt::WindowMinimizeButtonHint, minimizeBox);
  if (visible) m_hWnd->show();  // changing window flags hides a window
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  if ((m_style & WS_SYSMENU) == 0) return nullptr;
  // The menu is kept between calls so that callers can change it; revert TRUE rebuilds the default
  // three entries. Returns null without WS_SYSMENU.
  if (!m_systemMenu || revert) {
    m_systemMenu = std::make_unique<CMenu>();
    m_systemMenu->AppendMenu(MF_STRING, SC_MOVE, "&Move");
    m_systemMenu->AppendMenu(MF_SEPARATOR);
    m_systemMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  }
  return m_systemMenu.get();
}

void CWnd::ShowSystemMenu(int globalX, int globalY) {
  CMenu* systemMenu = GetSystemMenu(FALSE);
  if (systemMenu == nullptr || m_hWnd == nullptr) return;
  // The owner may be destroyed while the menu runs its loop, and the menu with it.
  QPointer<QMenu> menu = new QMenu(m_hWnd);
  // chosen is captured by reference and stays 0 when the menu is dismissed, so an item with id 0
  // sends nothing.
  UINT_PTR chosen = 0;
  for (const CMenu::Item& item : systemMenu->Items()) {
    if ((item.flags & MF_SEPARATOR) != 0) {
      menu->addSeparator();
      continue;
    }
    const UINT_PTR id = item.id;
    QAction* action = menu->addAction(QString::fromUtf8(item.text.c_str()));
    QObject::connect(action, &QAction::triggered, [&chosen, id] { chosen = id; });
  }
  // The object is looked up again through the widget instead of using this, because the menu's
  // loop may have destroyed either one.
  QPointer<QWidget> widget = m_hWnd;
  menu->exec(QPoint(globalX, globalY));
  delete menu.data();
  // The menu ran its own loop: this object may be gone by now.
  CWnd* self = widget ? FromHandlePermanent(widget) : nullptr;
  if (self != nullptr && chosen != 0) self->SendMessage(WM_SYSCOMMAND, chosen);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type, const char* extraButton) {
  MessageBoxRequest request;
  request.owner = m_hWnd;
  request.text = text != nullptr ? text : "";
  // A null caption uses the window's own title; the request also goes through any installed
  // responder.
  request.caption = caption != nullptr ? caption : GetWindowText();
  request.type = type;
  request.extraButton = extraButton != nullptr ? extraButton : "";
  return StandardDialogs::MessageBox(request);
}
