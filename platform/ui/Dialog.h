#pragma once

#include "DataExchange.h"
#include "DialogTemplate.h"
#include "Wnd.h"

class QEventLoop;

/// A dialog made from a registered dialog template (see CResources) and run modally.
class CDialog : public CWnd {
public:
  CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;

  /// Creates the dialog, runs OnInitDialog, shows it centred and runs its modal loop until
  /// EndDialog or PostQuitMessage; then destroys it (DestroyWindow). Returns EndDialog's
  /// result, or -1 when the dialog could not be made or the loop ended by a quit.
  virtual INT_PTR DoModal();
  /// Binds the controls (DoDataExchange). Returns TRUE.
  virtual BOOL OnInitDialog();
  /// Shows the dialog centred and modal at once, from OnInitDialog, so that what it shows
  /// before it returns (message boxes) appears over the dialog. DoModal does this otherwise.
  void ShowNow();
  /// Ends the modal loop with `result` once control is back in it.
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  /// The dialog's base units (pixels per 4 horizontal / 8 vertical dialog units).
  DialogBaseUnits GetBaseUnits() const { return m_baseUnits; }

protected:
  virtual void DoDataExchange(CDataExchange* exchange);
  virtual void OnOK();
  virtual void OnCancel();
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  DECLARE_MESSAGE_MAP()

private:
  BOOL CreateFromTemplate(const DialogTemplate& dialogTemplate);

  UINT m_templateId;
  CWnd* m_pParentWnd;
  DialogBaseUnits m_baseUnits;
  INT_PTR m_modalResult = -1;
  bool m_endRequested = false;
  QEventLoop* m_loop = nullptr;
};
