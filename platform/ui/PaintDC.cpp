/*
 * Begins painting the window's widget, when it has one, and ends on destruction.
 */
#include "PaintDC.h"

#include "Wnd.h"

#include <QWidget>

CPaintDC::CPaintDC(CWnd* window) {
  if (window != nullptr && window->m_hWnd != nullptr) Begin(window->m_hWnd);
}

CPaintDC::~CPaintDC() { End(); }
