#pragma once

#include "WinTypes.h"

class CWnd;

/// The context of one data exchange between a dialog and its control objects.
class CDataExchange {
public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;  ///< TRUE: controls to fields; FALSE: fields to controls
  CWnd* m_pDlgWnd;
};

/// Binds `control` to the dialog's control `id` once; later exchanges leave it bound.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);
