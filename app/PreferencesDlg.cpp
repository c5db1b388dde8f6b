/*
 * Lets the user pick one of four subfolder layouts from a drop-down list. OnInitDialog fills the
 * list from kChoices, stores each layout as its entry's item data and selects the layout given.
 * OnOK reads the selection back through that item data, so the mapping does not depend on list
 * positions; Cancel leaves m_layout untouched.
 */
#include "PreferencesDlg.h"

#include "Resource.h"

#include <ctime>
#include <string>

namespace {

// The list is unsorted, so this is also the order shown.
constexpr Subfolders kChoices[] = {Subfolders::kNone, Subfolders::kYearDay, Subfolders::kDay,
                                   Subfolders::kYearMonth};

}  // namespace

CPreferencesDlg::CPreferencesDlg(Subfolders layout, CWnd* parent)
    : CDialog(IDD_PREFERENCES, parent), m_layout(layout) {}

std::string CPreferencesDlg::ChoiceText(Subfolders layout) {
  // An example the user recognises: where a picture taken today goes.
  std::string example = DatedSubfolder(layout, static_cast<std::int64_t>(std::time(nullptr)));
  // The check is needed because pop_back on an empty string is undefined.
  if (!example.empty()) example.pop_back();
  switch (layout) {
    case Subfolders::kYearDay:
      return "Year, then day (" + example + ")";
    case Subfolders::kDay:
      return "Day (" + example + ")";
    case Subfolders::kYearMonth:
      return "Year, then month (" + example + ")";
    case Subfolders::kNone:
      break;
  }
  return "No folders by date: all in the folder itself";
}

void CPreferencesDlg::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  DDX_Control(exchange, IDC_SUBFOLDERS, m_subfolders);
}

BOOL CPreferencesDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (const Subfolders choice : kChoices) {
    const int position = m_subfolders.AddString(ChoiceText(choice).c_str());
    m_subfolders.SetItemData(position, static_cast<INT_PTR>(choice));
    if (choice == m_layout) m_subfolders.SetCurSel(position);
  }
  return TRUE;
}

void CPreferencesDlg::OnOK() {
  const int selected = m_subfolders.GetCurSel();
  // CB_ERR, meaning nothing is selected, keeps the layout given.
  if (selected != CB_ERR) m_layout = static_cast<Subfolders>(m_subfolders.GetItemData(selected));
  CDialog::OnOK();
}
