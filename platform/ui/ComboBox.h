#pragma once

#include "Wnd.h"

#include <string>

/// A drop-down list of a dialog. A list with CBS_SORT keeps its entries sorted: an added
/// entry goes before the first entry that compares greater without regard to case, so
/// punctuation such as '(' comes before digits and letters.
class CComboBox : public CWnd {
public:
  /// The position of the new entry, or CB_ERR.
  int AddString(const char* text);
  void ResetContent();
  int GetCount() const;
  /// The selected position, or CB_ERR when none is selected.
  int GetCurSel() const;
  /// Selects `position`; -1 clears the selection. Returns the position, or CB_ERR.
  int SetCurSel(int position);
  std::string GetLBText(int position) const;
  /// The number kept with an entry; CB_ERR outside the list.
  INT_PTR GetItemData(int position) const;
  int SetItemData(int position, INT_PTR data);
};
