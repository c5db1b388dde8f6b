/*
 * Turns each key or mouse press that reaches the application's filter into a MSG and offers it
 * once to the dialog's PreTranslateMessage. Translate builds the Press and the MSG, eventFilter
 * decides whether the press belongs to the dialog's own loop, and Eat applies the answer to the
 * event. Only the last press and its answer are kept, and later deliveries of that press reuse the
 * answer.
 */
#include "ModalLoopFilter.h"

#include "DispatchScope.h"
#include "MessagePump.h"
#include "Wnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {

// The widget a Qt window stands for.
QWidget* WidgetOfWindow(QWindow* window) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->windowHandle() == window) return widget;
  return nullptr;
}

// True when `widget` is the dialog, one of its controls, or in a window the dialog owns.
bool BelongsTo(QWidget* widget, QWidget* dialog) {
  // Walks from the widget's window up through each parent's window, so a window owned by the
  // dialog counts too.
  for (QWidget* window = widget != nullptr ? widget->window() : nullptr; window != nullptr;
       window = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr) {
    if (window == dialog) return true;
  }
  return false;
}

WPARAM VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Escape:
      return 0x1B;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0D;
    case Qt::Key_Space:
      return 0x20;
    case Qt::Key_Tab:
      return 0x09;
    default:
      break;
  }
  // Qt's digit and uppercase-letter key codes equal the ASCII codes that the virtual keys of those
  // keys use; other keys keep only their low 16 bits.
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
    return static_cast<WPARAM>(qtKey);
  return static_cast<WPARAM>(qtKey & 0xFFFF);
}

}  // namespace

bool CModalLoopFilter::eventFilter(QObject* receiver, QEvent* event) {
  Press press;
  MSG msg;
  if (!Translate(receiver, event, &press, &msg)) return false;
  // Presses dispatched by the transfer's pump, a menu's or a message box's loop are
  // theirs, as they are in the window system.
  if (CMessagePump::IsPumping() || QApplication::activePopupWidget() != nullptr) return false;
  QWidget* modal = QApplication::activeModalWidget();
  // Another modal window in front of the dialog owns the press.
  if (modal != nullptr && modal != m_dialog->m_hWnd) return false;
  if (!BelongsTo(msg.hwnd, m_dialog->m_hWnd)) return false;

  // The same press (same kind, code and timestamp) at the same or a later stage gets the first
  // answer again; a lower stage counts as a new press.
  if (m_havePress && press.SamePressAs(m_last)) {
    m_last.stage = press.stage;
    return Eat(event, m_lastEaten);
  }
  m_havePress = true;
  m_last = press;
  // PreTranslateMessage runs as a dispatch, so a window it destroys keeps its widget until control
  // is back in an event loop.
  CDispatchScope scope;
  m_lastEaten = m_dialog->PreTranslateMessage(&msg) != FALSE;
  return Eat(event, m_lastEaten);
}

bool CModalLoopFilter::Eat(QEvent* event, bool eat) {
  // An accepted shortcut check keeps the key from triggering a shortcut or mnemonic.
  if (eat && event->type() == QEvent::ShortcutOverride) event->accept();
  return eat;
}

bool CModalLoopFilter::Translate(QObject* receiver, QEvent* event, Press* press, MSG* msg) {
  auto* widget = qobject_cast<QWidget*>(receiver);
  auto* window = qobject_cast<QWindow*>(receiver);
  if (widget == nullptr && window == nullptr) return false;
  msg->hwnd = widget != nullptr ? widget : WidgetOfWindow(window);
  if (msg->hwnd == nullptr) return false;
  switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      press->key = true;
      press->code = key->key();
      press->timestamp = key->timestamp();
      press->stage = event->type() == QEvent::ShortcutOverride ? 0 : (window != nullptr ? 1 : 2);
      // Alt combinations and F10 become WM_SYSKEYDOWN; every other key becomes WM_KEYDOWN.
      msg->message = key->modifiers().testFlag(Qt::AltModifier) || key->key() == Qt::Key_F10
                         ? WM_SYSKEYDOWN
                         : WM_KEYDOWN;
      msg->wParam = VirtualKey(key->key());
      msg->time = static_cast<DWORD>(key->timestamp());
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      press->key = false;
      press->code = static_cast<int>(mouse->button());
      press->timestamp = mouse->timestamp();
      press->stage = window != nullptr ? 1 : 2;
      switch (mouse->button()) {
        case Qt::LeftButton:
          msg->message = WM_LBUTTONDOWN;
          break;
        case Qt::RightButton:
          msg->message = WM_RBUTTONDOWN;
          break;
        case Qt::MiddleButton:
          msg->message = WM_MBUTTONDOWN;
          break;
        default:
          return false;
      }
      const QPoint local = mouse->position().toPoint();
      // Packs the local point like a message's lParam, x in the low 16 bits and y in the high 16;
      // x = -1, y = 5 gives 0x0005FFFF.
      msg->lParam = static_cast<LPARAM>((local.x() & 0xFFFF) | ((local.y() & 0xFFFF) << 16));
      msg->pt = POINT{mouse->globalPosition().toPoint().x(), mouse->globalPosition().toPoint().y()};
      msg->time = static_cast<DWORD>(mouse->timestamp());
      return true;
    }
    default:
      return false;
  }
}
