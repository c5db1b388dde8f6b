/*
 * Reads and sets the check state of the QAbstractButton behind the window handle; a widget that
 * cannot be checked reads as unchecked and ignores SetCheck.
 */
#include "Button.h"

#include <QAbstractButton>

int CButton::GetCheck() const {
  auto* button = qobject_cast<QAbstractButton*>(m_hWnd);
  return button != nullptr && button->isCheckable() && button->isChecked() ? BST_CHECKED
                                                                           : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
  auto* button = qobject_cast<QAbstractButton*>(m_hWnd);
  // Any value other than BST_CHECKED clears the check.
  if (button != nullptr && button->isCheckable()) button->setChecked(check == BST_CHECKED);
}
