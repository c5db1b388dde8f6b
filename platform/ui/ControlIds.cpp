/*
 * Keeps a dialog control's id in the "qbCtrlId" Qt property and finds controls by it.
 */
#include "ControlIds.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kIdProperty = "qbCtrlId";
}

HWND GetDlgItem(HWND dialog, int id) {
  if (dialog == nullptr) return nullptr;
  // Only direct children are searched and the first match in child order wins, so with duplicate
  // ids the first child made is found.
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant value = child->property(kIdProperty);
    if (value.isValid() && value.toInt() == id) return child;
  }
  return nullptr;
}

int ControlIdOf(HWND control) {
  if (control == nullptr) return 0;
  const QVariant value = control->property(kIdProperty);
  // A widget with id 0 and a widget without the property both give 0.
  return value.isValid() ? value.toInt() : 0;
}

// `control` must not be null.
void SetControlId(HWND control, int id) { control->setProperty(kIdProperty, id); }
