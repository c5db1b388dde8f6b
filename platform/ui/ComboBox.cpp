/*
 * Carries out list operations on the QComboBox behind the window handle. Each returns CB_ERR when
 * the handle is not a combo box. Sorting is decided on each call from the "qbStyle" property that
 * the dialog builder stores on every control. Item data is kept in the entry's Qt user data as a
 * 64-bit integer.
 */
#include "ComboBox.h"

#include <QComboBox>
#include <QVariant>

namespace {

QComboBox* Combo(HWND window) { return qobject_cast<QComboBox*>(window); }

bool IsSorted(HWND window) {
  const QVariant style = window->property("qbStyle");
  // A control without the property counts as unsorted.
  return style.isValid() && (style.toUInt() & CBS_SORT) != 0;
}

}  // namespace

int CComboBox::AddString(const char* text) {
  QComboBox* combo = Combo(m_hWnd);
  if (combo == nullptr || text == nullptr) return CB_ERR;
  const QString entry = QString::fromUtf8(text);
  int position = combo->count();
  if (IsSorted(m_hWnd)) {
    // The entry goes before the first entry that is strictly greater, so equal text lands after
    // it: adding "b" to "A", "B", "C" gives position 2.
    for (int i = 0; i < combo->count(); ++i) {
      if (QString::compare(entry, combo->itemText(i), Qt::CaseInsensitive) < 0) {
        position = i;
        break;
      }
    }
  }
  // Inserting into an empty list would select the entry; a list box selects nothing itself.
  const int selected = combo->currentIndex();
  combo->insertItem(position, entry);
  // The earlier selection is kept and moves down one place when the new entry lands at or before
  // it: selection 2 with an insert at 1 becomes 3. No selection stays -1.
  combo->setCurrentIndex(selected < 0 ? -1 : (selected >= position ? selected + 1 : selected));
  return position;
}

void CComboBox::ResetContent() {
  if (QComboBox* combo = Combo(m_hWnd)) combo->clear();
}

int CComboBox::GetCount() const {
  QComboBox* combo = Combo(m_hWnd);
  return combo == nullptr ? CB_ERR : combo->count();
}

int CComboBox::GetCurSel() const {
  QComboBox* combo = Combo(m_hWnd);
  // Qt marks no selection as -1, and this returns CB_ERR for that.
  return combo == nullptr || combo->currentIndex() < 0 ? CB_ERR : combo->currentIndex();
}

int CComboBox::SetCurSel(int position) {
  QComboBox* combo = Combo(m_hWnd);
  if (combo == nullptr) return CB_ERR;
  // An out-of-range position, including -1, clears the selection and still returns CB_ERR.
  if (position < 0 || position >= combo->count()) {
    combo->setCurrentIndex(-1);
    return CB_ERR;
  }
  combo->setCurrentIndex(position);
  return position;
}

std::string CComboBox::GetLBText(int position) const {
  QComboBox* combo = Combo(m_hWnd);
  if (combo == nullptr || position < 0 || position >= combo->count()) return {};
  return combo->itemText(position).toUtf8().toStdString();
}

INT_PTR CComboBox::GetItemData(int position) const {
  QComboBox* combo = Combo(m_hWnd);
  if (combo == nullptr || position < 0 || position >= combo->count()) return CB_ERR;
  // An entry that was never given data holds an empty QVariant, which reads as 0.
  return static_cast<INT_PTR>(combo->itemData(position).toLongLong());
}

int CComboBox::SetItemData(int position, INT_PTR data) {
  QComboBox* combo = Combo(m_hWnd);
  if (combo == nullptr || position < 0 || position >= combo->count()) return CB_ERR;
  combo->setItemData(position, QVariant::fromValue<qlonglong>(data));
  return 0;
}
