/*
 * Keeps a menu as a flat vector of items, so a position indexes the vector directly and a lookup
 * by command scans it in order, where the first item with a duplicate id wins.
 */
#include "Menu.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
  Item item;
  item.flags = flags;
  // A separator keeps id 0 and empty text: GetMenuItemID returns 0 for it and lookup by command
  // skips it.
  if ((flags & MF_SEPARATOR) == 0) {
    item.id = id;
    item.text = text != nullptr ? text : "";
  }
  m_items.push_back(item);
  return TRUE;
}

UINT CMenu::GetMenuItemID(int position) const {
  if (position < 0 || position >= GetMenuItemCount()) return static_cast<UINT>(-1);
  return static_cast<UINT>(m_items[static_cast<size_t>(position)].id);
}

std::string CMenu::GetMenuString(UINT item, UINT flags) const {
  if ((flags & MF_BYPOSITION) != 0) {
    if (item >= m_items.size()) return {};
    return m_items[item].text;
  }
  for (const Item& entry : m_items)
    if ((entry.flags & MF_SEPARATOR) == 0 && entry.id == item) return entry.text;
  return {};
}
