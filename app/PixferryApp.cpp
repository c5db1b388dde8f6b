#include "PixferryApp.h"

#include "PixferryDlg.h"

BOOL CPixferryApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();
  CPixferryDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  // No message loop of its own: the program ends with its dialog.
  return FALSE;
}
