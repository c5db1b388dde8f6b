#pragma once

#include "WindowHost.h"

#include <QDialog>

/// The widget of a dialog: Escape and the dialog's rejection become IDCANCEL, also while a
/// long command pumps messages (the dialog decides whether it can be cancelled then).
class CDialogHost : public TWindowHost<QDialog> {
public:
  explicit CDialogHost(CHostedWindow* window, QWidget* parent)
      : TWindowHost<QDialog>(window, parent) {}
  void reject() override {
    if (Window() == nullptr) return;
    Window()->OnHostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  }
  void accept() override {
    if (Window() != nullptr) Window()->OnHostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
  }
};
