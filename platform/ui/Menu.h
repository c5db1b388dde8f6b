#pragma once

#include "WinTypes.h"

#include <string>
#include <vector>

/// A menu as a list of items; the window menu of CWnd is one. Shown as a Qt menu by its
/// window.
class CMenu {
public:
  struct Item {
    UINT flags = MF_STRING;
    UINT_PTR id = 0;
    std::string text;  ///< with '&' before the mnemonic; empty for a separator
  };

  /// Appends a text item (MF_STRING) or a separator (MF_SEPARATOR).
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const char* text = nullptr);
  int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
  /// The command of the item at `position`; 0 for a separator, -1 outside the menu.
  UINT GetMenuItemID(int position) const;
  /// The text of the item at `position` (MF_BYPOSITION) or with command `item`.
  std::string GetMenuString(UINT item, UINT flags) const;
  const std::vector<Item>& Items() const { return m_items; }

private:
  std::vector<Item> m_items;
};
