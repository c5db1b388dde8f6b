#pragma once

/// Shows the wait cursor over the whole program for the object's life.
class CWaitCursor {
public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  /// Shows the wait cursor again after something (a message box) may have changed it.
  void Restore();
};
