#pragma once

#include "Subfolders.h"
#include "ui/ComboBox.h"
#include "ui/Dialog.h"

/// The Preferences dialog of the window menu: how transfers sort the pictures into folders
/// by the day they were taken. OK takes the choice shown; Cancel keeps the one given.
class CPreferencesDlg : public CDialog {
public:
  CPreferencesDlg(Subfolders layout, CWnd* parent = nullptr);

  /// The layout chosen (after OK), or the one given.
  Subfolders GetSubfolders() const { return m_layout; }

  /// The text the list shows for `layout`, with the folder a picture taken now would go into.
  static std::string ChoiceText(Subfolders layout);

protected:
  void DoDataExchange(CDataExchange* exchange) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

private:
  CComboBox m_subfolders;
  Subfolders m_layout;
};
