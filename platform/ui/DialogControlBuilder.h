#pragma once

#include "DialogTemplate.h"

class QWidget;

/// Makes the controls of a dialog template on the dialog's widget: the Qt widget of each
/// control class and style, placed in pixels, with its id, tab stop, enabled and visible
/// state. A control's notifications (BN_CLICKED, CBN_SELCHANGE) go as WM_COMMAND to the
/// window object of the dialog at the time they happen.
class CDialogControlBuilder {
public:
  CDialogControlBuilder(QWidget* dialog, const DialogBaseUnits& baseUnits)
      : m_dialog(dialog), m_baseUnits(baseUnits) {}

  /// Adds the control `item` to the dialog.
  void Add(const DialogItemTemplate& item) const;

private:
  QWidget* MakeButton(const DialogItemTemplate& item) const;
  QWidget* MakeStatic(const DialogItemTemplate& item, bool* sizedByContent) const;
  QWidget* MakeEdit(const DialogItemTemplate& item) const;
  QWidget* MakeComboBox(const DialogItemTemplate& item) const;
  QWidget* MakeProgressBar() const;
  /// Places `control` at the item's rectangle and applies its id and style bits.
  void Place(QWidget* control, const DialogItemTemplate& item, bool sizedByContent) const;

  QWidget* m_dialog;
  DialogBaseUnits m_baseUnits;
};
