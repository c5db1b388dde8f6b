#pragma once

#include "WinTypes.h"

#include <QObject>

class CWnd;

/// Offers the key and mouse presses that a dialog's own modal loop takes to the dialog's
/// PreTranslateMessage; a press it uses up goes no further. One press reaches Qt's filters
/// several times (shortcut check, the native window, the widget, its parents); all of them
/// count as one message, offered once. Installed on the application for the time of the
/// dialog's loop.
class CModalLoopFilter : public QObject {
public:
  explicit CModalLoopFilter(CWnd* dialog) : m_dialog(dialog) {}

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

private:
  struct Press {
    bool key = false;
    int code = 0;  // Qt key or mouse button
    quint64 timestamp = 0;
    int stage = 0;  // 0 shortcut check, 1 native window, 2 widget
    bool SamePressAs(const Press& earlier) const {
      return key == earlier.key && code == earlier.code && timestamp == earlier.timestamp &&
             stage >= earlier.stage;
    }
  };

  static bool Eat(QEvent* event, bool eat);
  /// The press and the message `event` stands for; false for events that are no press.
  static bool Translate(QObject* receiver, QEvent* event, Press* press, MSG* msg);

  CWnd* m_dialog;
  bool m_havePress = false;
  Press m_last;
  bool m_lastEaten = false;
};
