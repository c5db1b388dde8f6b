#pragma once

#include "Wnd.h"

/// A push button or check box of a dialog.
class CButton : public CWnd {
public:
  /// BST_CHECKED or BST_UNCHECKED; BST_UNCHECKED for a push button.
  int GetCheck() const;
  void SetCheck(int check);
};
