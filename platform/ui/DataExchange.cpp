/*
 * Binds a control object to the dialog's child with the given id on the first exchange and leaves
 * an already bound object alone.
 */
#include "DataExchange.h"

#include "Wnd.h"

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
  if (exchange == nullptr || control.m_hWnd != nullptr) return;
  control.SubclassDlgItem(static_cast<UINT>(id), exchange->m_pDlgWnd);
}
