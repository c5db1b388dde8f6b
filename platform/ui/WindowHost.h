#pragma once

#include "DispatchScope.h"
#include "HostedWindow.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

/// The Qt widget of a window object: turns the widget's events into the window's messages
/// and tells the object when the widget goes away.
template <class Base>
class TWindowHost : public Base {
public:
  template <class... Args>
  explicit TWindowHost(CHostedWindow* window, Args&&... args)
      : Base(std::forward<Args>(args)...), m_window(window) {}
  ~TWindowHost() override {
    if (m_window != nullptr) m_window->OnHostGone();
  }
  TWindowHost(const TWindowHost&) = delete;
  TWindowHost& operator=(const TWindowHost&) = delete;

  /// The object no longer wants events of this widget.
  void Detach() { m_window = nullptr; }
  CHostedWindow* Window() const { return m_window; }

protected:
  bool event(QEvent* event) override {
    CDispatchScope scope;
    return Base::event(event);
  }
  void paintEvent(QPaintEvent* event) override {
    if (m_window == nullptr) return Base::paintEvent(event);
    m_window->OnHostMessage(WM_PAINT);
  }
  void closeEvent(QCloseEvent* event) override {
    // Closing is the window's decision: WM_CLOSE may refuse it or destroy the window.
    event->ignore();
    if (m_window != nullptr) m_window->OnHostMessage(WM_CLOSE);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Shift+F10 and the Menu key open the window menu at the window's corner, as the right
    // mouse button does at the pointer: the keyboard's way to reach it.
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (!menuKey || m_window == nullptr || !m_window->HasSystemMenu())
      return Base::keyPressEvent(event);
    const QPoint corner = this->mapToGlobal(QPoint(0, 0));
    m_window->OnHostSystemMenu(corner.x(), corner.y());
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (m_window == nullptr || !m_window->HasSystemMenu()) return Base::contextMenuEvent(event);
    m_window->OnHostSystemMenu(event->globalPos().x(), event->globalPos().y());
  }

private:
  CHostedWindow* m_window;
};

/// A plain top-level window (popups).
using CWindowHost = TWindowHost<QWidget>;
