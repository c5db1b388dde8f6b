/*
 * Drives the control's QProgressBar; without one, both calls do nothing.
 */
#include "ProgressCtrl.h"

#include <QProgressBar>

#include <algorithm>

void CProgressCtrl::SetRange(short lower, short upper) {
  if (auto* bar = qobject_cast<QProgressBar*>(m_hWnd)) bar->setRange(lower, upper);
}

int CProgressCtrl::SetPos(int position) {
  auto* bar = qobject_cast<QProgressBar*>(m_hWnd);
  if (bar == nullptr) return 0;
  // A bar whose value was never set reads below its minimum, so the minimum is reported instead.
  const int previous = bar->value() < bar->minimum() ? bar->minimum() : bar->value();
  bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
  return previous;
}
