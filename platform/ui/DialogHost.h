#pragma once

#include "MessagePump.h"
#include "WindowHost.h"

#include <QDialog>

/// The widget of a dialog: Escape and the dialog's rejection become IDCANCEL. Like the
/// window system's dialog keys, Escape works only in the dialog's own loop, not while a
/// long command pumps messages.
class CDialogHost : public TWindowHost<QDialog> {
public:
  explicit CDialogHost(CWnd* window, QWidget* parent) : TWindowHost<QDialog>(window, parent) {}
  void reject() override {
    if (Window() == nullptr || CMessagePump::IsPumping()) return;
    Window()->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  }
  void accept() override {
    if (Window() != nullptr) Window()->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED));
  }
};
