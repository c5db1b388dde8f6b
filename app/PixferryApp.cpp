#include "PixferryApp.h"

#include "PixferryDlg.h"

void CPixferryApp::SetStart(std::string location, CInstanceChannel* channel) {
  m_location = std::move(location);
  m_channel = channel;
}

BOOL CPixferryApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();
  CPixferryDlg dialog;
  if (!m_location.empty()) dialog.SelectLocation(m_location);
  dialog.ListenForLaterStarts(m_channel);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  // No message loop of its own: the program ends with its dialog.
  return FALSE;
}
