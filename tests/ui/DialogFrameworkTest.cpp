/*
 * Tests the dialog layer. It covers combo boxes inside a modal dialog built from a static
 * template, the mapping from dialog units to pixels, and how the dialog font and logical fonts
 * become Qt fonts. It also covers a message box's extra button. Checks that need a running dialog
 * are queued on a zero-delay timer. The timer fires inside the dialog's own event loop, so the
 * checks run while the dialog is up, and then the dialog is closed.
 */
#include "ui/ComboBox.h"
#include "ui/Dialog.h"
#include "ui/DialogTemplate.h"
#include "ui/Font.h"
#include "ui/Resources.h"
#include "ui/StandardDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The ids 100 and 101 must match the DDX_Control calls in ListDialog. Only the first list has
// CBS_SORT.
const DialogItemTemplate kListItems[] = {
    {DialogControlClass::ComboBox, 100, "", 4, 4, 80, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_VISIBLE},
    {DialogControlClass::ComboBox, 101, "", 4, 24, 80, 60, CBS_DROPDOWNLIST | WS_VISIBLE},
};
const DialogTemplate kListDialog = {9001,
                                    "Lists",
                                    100,
                                    50,
                                    "MS Sans Serif",
                                    8,
                                    WS_POPUP | WS_CAPTION,
                                    0,
                                    kListItems,
                                    static_cast<int>(std::size(kListItems))};

/// A dialog with a sorted and an unsorted list, for the combo box's behaviour.
class ListDialog : public CDialog {
public:
  // Registers the static template under the id passed to CDialog, on each construction.
  ListDialog() : CDialog(kListDialog.id) { CResources::RegisterDialog(&kListDialog); }
  CComboBox sorted;
  CComboBox unsorted;

protected:
  void DoDataExchange(CDataExchange* exchange) override {
    DDX_Control(exchange, 100, sorted);
    DDX_Control(exchange, 101, unsorted);
  }
};

std::vector<std::string> Entries(const CComboBox& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.GetCount(); ++i) entries.push_back(list.GetLBText(i));
  return entries;
}

// The zero-delay timer fires only once DoModal's loop is running. The script then runs against
// live controls, and EndDialog(IDOK) is called even if the script's EXPECT checks fail.
void RunModal(CDialog& dialog, const std::function<void()>& script) {
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, [&] {
    script();
    dialog.EndDialog(IDOK);
  });
  start.start(0);
  EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST(DialogComboBox, SortedListSortsWithoutRegardToCaseAndKeepsEachEntrysData) {
  StandardDialogs::EnsureApplication();
  ListDialog dialog;
  RunModal(dialog, [&] {
    const char* names[] = {"canon PowerShot S45", "Canon EOS 10D", "(No Canon cameras found)",
                           "1D Mark II", "Canon EOS 10D"};
    // SetItemData uses the position AddString returns, because the sorted list may insert an entry
    // anywhere.
    for (int i = 0; i < static_cast<int>(std::size(names)); ++i) {
      const int position = dialog.sorted.AddString(names[i]);
      dialog.sorted.SetItemData(position, i);
      dialog.unsorted.AddString(names[i]);
    }
    // Sorting ignores case, so "Canon EOS 10D" sorts before "canon PowerShot S45". The duplicate
    // entry is kept.
    EXPECT_EQ(Entries(dialog.sorted),
              (std::vector<std::string>{"(No Canon cameras found)", "1D Mark II", "Canon EOS 10D",
                                        "Canon EOS 10D", "canon PowerShot S45"}));
    // Each entry keeps the number given with it, whatever was inserted before it later.
    EXPECT_EQ(dialog.sorted.GetItemData(0), 2);
    EXPECT_EQ(dialog.sorted.GetItemData(1), 3);
    EXPECT_EQ(dialog.sorted.GetItemData(2), 1);
    EXPECT_EQ(dialog.sorted.GetItemData(3), 4);
    EXPECT_EQ(dialog.sorted.GetItemData(4), 0);
    // The unsorted list keeps insertion order, so the first name added stays first.
    EXPECT_EQ(Entries(dialog.unsorted).front(), "canon PowerShot S45");
    // Adding selects nothing; selecting outside the list clears the selection.
    EXPECT_EQ(dialog.sorted.GetCurSel(), CB_ERR);
    EXPECT_EQ(dialog.sorted.SetCurSel(1), 1);
    EXPECT_EQ(dialog.sorted.GetCurSel(), 1);
    EXPECT_EQ(dialog.sorted.SetCurSel(5), CB_ERR);
    EXPECT_EQ(dialog.sorted.GetCurSel(), CB_ERR);
    // An index past the last entry gives CB_ERR for data as well.
    EXPECT_EQ(dialog.sorted.GetItemData(5), CB_ERR);
  });
}

TEST(DialogUnits, ConvertAsMulDivRoundsEachEdge) {
  const DialogBaseUnits units{6, 13};
  struct Case {
    int x, y, cx, cy;
    QRect pixels;
  };
  // x and cx scale by units.x/4, and y and cy by units.y/8. Each edge is rounded, and the size is
  // the difference between the rounded edges. In the last row: 263*6/4 = 394.5 rounds to 395, and
  // (263+20)*6/4 = 424.5 rounds to 425, so the width is 30. Vertically, 75*13/8 rounds to 122 and
  // 95*13/8 rounds to 154, so the height is 32. Scaling cy alone would give 32.5, which rounds to
  // 33.
  const Case cases[] = {
      {0, 0, 305, 236, QRect(0, 0, 458, 384)},  // 457.5 and 383.5 round up
      {7, 7, 234, 69, QRect(11, 11, 351, 113)},
      {14, 20, 110, 8, QRect(21, 33, 165, 13)},  // 32.5 and 45.5: edges, not the size, round
      {263, 75, 20, 20, QRect(395, 122, 30, 32)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.x) + "," + std::to_string(test.y));
    EXPECT_EQ(MapDialogUnits(units, test.x, test.y, test.cx, test.cy), test.pixels);
  }
}

TEST(DialogUnits, BaseUnitsFollowTheDialogFont) {
  StandardDialogs::EnsureApplication();
  const QFont font = DialogFont("MS Sans Serif", 8);
  const DialogBaseUnits units = BaseUnitsOf(font);
  const QFontMetrics metrics(font);
  EXPECT_EQ(units.y, metrics.height());
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // letters/26 is twice the average letter width, and (that+1)/2 rounds it to whole pixels. For
  // example, an advance of 312 gives 312/26 = 12, then (12+1)/2 = 6.
  EXPECT_EQ(units.x, (letters / 26 + 1) / 2);
  // The requested face is expected to resolve to Liberation Sans here.
  EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans");
}

TEST(LogicalFont, PositiveHeightIsTheCellAndArialIsMetricCompatible) {
  StandardDialogs::EnsureApplication();
  for (int height : {14, 22, 42}) {
    SCOPED_TRACE(height);
    LOGFONT logFont;
    logFont.lfHeight = height;
    logFont.lfWeight = FW_BOLD;
    logFont.lfPitchAndFamily = VARIABLE_PITCH | FF_ROMAN;
    std::snprintf(logFont.lfFaceName, LF_FACESIZE, "Arial");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&logFont));
    const QFontInfo info(font.Font());
    EXPECT_EQ(info.family(), "Liberation Sans");
    EXPECT_TRUE(info.bold());
    const QFontMetrics metrics(font.Font());
    // A positive lfHeight is the cell height: ascent plus descent must be at most that height and
    // no more than 2 pixels less.
    EXPECT_LE(metrics.ascent() + metrics.descent(), height);
    EXPECT_GE(metrics.ascent() + metrics.descent(), height - 2);
  }
  LOGFONT character;
  // A negative lfHeight is the character height and becomes the pixel size directly.
  character.lfHeight = -12;
  std::snprintf(character.lfFaceName, LF_FACESIZE, "Arial");
  CFont font;
  ASSERT_TRUE(font.CreateFontIndirect(&character));
  EXPECT_EQ(font.Font().pixelSize(), 12);
  EXPECT_FALSE(CFont().CreateFontIndirect(nullptr));
}

TEST(MessageBox, TheExtraButtonSitsBesideOkAndAnswersItsOwnId) {
  StandardDialogs::EnsureApplication();
  // Clicks, in the box once it is up, the button of `text`; records the buttons it saw.
  std::vector<std::string> buttons;
  // The timer is queued before MessageBox blocks, so it fires inside the box's modal loop. It
  // clicks the button whose text matches, or rejects the box if none does.
  const auto clickOnceUp = [&buttons](const QString& text) {
    QTimer::singleShot(0, [&buttons, text] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      buttons.clear();
      for (QAbstractButton* button : box->buttons())
        buttons.push_back(button->text().toStdString());
      for (QAbstractButton* button : box->buttons())
        if (button->text() == text) return button->click();
      box->reject();
    });
  };
  MessageBoxRequest request;
  request.text = "The images are transferred.";
  request.extraButton = "&Open Folder";
  clickOnceUp("&Open Folder");
  EXPECT_EQ(StandardDialogs::MessageBox(request), IDEXTRA);
  // Only which buttons appear is checked, not their order, so the list is sorted first.
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(buttons, (std::vector<std::string>{"&Open Folder", "OK"}));
  // Each single-shot timer fires once, so the second box needs its own click.
  clickOnceUp("OK");
  EXPECT_EQ(StandardDialogs::MessageBox(request), IDOK);
}

}  // namespace
