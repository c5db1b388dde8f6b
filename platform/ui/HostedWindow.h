#pragma once

#include "WinTypes.h"

/// What the widget standing for a window (TWindowHost) asks of the window's object: the
/// host sits below the window objects and knows them only through this.
class CHostedWindow {
public:
  /// Handles `message` as if the window had received it.
  virtual LRESULT OnHostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) = 0;
  /// The widget is being destroyed under the object (its owner destroyed it).
  virtual void OnHostGone() = 0;
  /// Whether the window has a window menu (WS_SYSMENU).
  virtual bool HasSystemMenu() const = 0;
  /// Shows the window menu at a point of the screen.
  virtual void OnHostSystemMenu(int globalX, int globalY) = 0;

protected:
  ~CHostedWindow() = default;
};
