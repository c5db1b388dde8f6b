/*
 * Tests CQbDialogs, the folder, file and colour dialogs of the library, inside a Qt application.
 * Most tests create a RecordingResponder, set its answers and check the requests it recorded:
 * owner, title, initial folder, filters, flags and colours. The tests named Real create no
 * responder and face actual Qt windows, which ModalDriver handles by running one action on each
 * new modal window in turn. Responder tests put guard bytes after a QB_MAX_PATH result buffer to
 * catch writes past it. Cancelled or refused calls must leave the result and settings unchanged,
 * and copies must carry the owner, initial folder, file mask and filter index.
 */
#include "Quillbox.h"
#include "RecordingResponder.h"
#include "TempDir.h"
#include "ui/StandardDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The standard dialogs here show no message box of their own.
constexpr auto kNoMessageBoxes = RecordingResponder::MessageBoxes::Unexpected;

// SetUp makes sure a Qt application exists before any widget is created. owner_ is the parent
// window that every request must name.
class QbDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    StandardDialogs::EnsureApplication();
    owner_ = std::make_unique<QWidget>();
  }
  ScopedConfigHome config_;
  std::unique_ptr<QWidget> owner_;
};

TEST_F(QbDialogsTest, InitialFolderTakesTextsThatFitThePathBuffer) {
  CQbDialogs dialogs(owner_.get());
  EXPECT_STREQ(dialogs.GetInitialDir(), "");
  struct Case {
    const char* what;
    const char* folder;
    bool ok;
  };
  // 259 characters are accepted and 260 refused; whether the folder exists does not matter.
  const std::string fits(259, 'a'), tooLong(260, 'b');
  const Case cases[] = {{"existing folder", "/tmp", true},
                        {"missing folder", "/no/such/folder/", true},
                        {"empty", "", true},
                        {"259 characters", fits.c_str(), true},
                        {"260 characters", tooLong.c_str(), false},
                        {"null", nullptr, false}};
  // expected follows the last accepted value, because a refused call keeps the previous folder.
  std::string expected = "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(dialogs.SetInitialDir(c.folder), c.ok);
    if (c.ok) expected = c.folder;
    EXPECT_EQ(dialogs.GetInitialDir(), expected);
  }
}

TEST_F(QbDialogsTest, CopiesAreIndependentAndCarryTheInitialFolder) {
  CQbDialogs original(owner_.get());
  ASSERT_TRUE(original.SetInitialDir("/home/me/Pictures/"));
  CQbDialogs copy(original);
  CQbDialogs assigned(nullptr);
  assigned = original;
  ASSERT_TRUE(original.SetInitialDir("/elsewhere/"));
  EXPECT_STREQ(copy.GetInitialDir(), "/home/me/Pictures/");
  EXPECT_STREQ(assigned.GetInitialDir(), "/home/me/Pictures/");
  // Different pointers show that the copy has its own buffer rather than a view of the original's.
  EXPECT_NE(copy.GetInitialDir(), original.GetInitialDir());

  // The owner travels with the copy.
  RecordingResponder responder(kNoMessageBoxes);
  char result[QB_MAX_PATH] = "";
  // A call through the assigned copy must still report the original owner.
  assigned.BrowseForDir(result);
  ASSERT_EQ(responder.folderRequests.size(), 1u);
  EXPECT_EQ(responder.folderRequests[0].owner, owner_.get());
}

TEST_F(QbDialogsTest, BrowserIsTitledOwnedAndOpensAtTheInitialFolder) {
  RecordingResponder responder(kNoMessageBoxes);
  CQbDialogs dialogs(owner_.get());
  char result[QB_MAX_PATH] = "";
  dialogs.BrowseForDir(result);  // no initial folder set: the empty one is passed on
  ASSERT_TRUE(dialogs.SetInitialDir("/home/me/Pictures/"));
  dialogs.BrowseForDir(result);
  ASSERT_EQ(responder.folderRequests.size(), 2u);
  for (const FolderRequest& request : responder.folderRequests) {
    EXPECT_EQ(request.owner, owner_.get());
    EXPECT_EQ(request.title, "Choose a folder:");
  }
  EXPECT_EQ(responder.folderRequests[0].initialFolder, "");
  EXPECT_EQ(responder.folderRequests[1].initialFolder, "/home/me/Pictures/");
}

TEST_F(QbDialogsTest, ChosenFolderComesBackWithOneTrailingSeparator) {
  struct Case {
    const char* what;
    std::optional<std::string> chosen;
    bool ok;
    std::string result;
  };
  const std::string kBefore = "before";
  // A '/' is added only when missing, and the result with its terminator must fit in QB_MAX_PATH.
  // 1 + 257 characters plus the '/' gives 259 and fits, but 1 + 258 leaves no room for the '/' and
  // is refused.
  const Case cases[] = {
      {"folder", "/home/me/Pictures", true, "/home/me/Pictures/"},
      {"folder with separator", "/home/me/Pictures/", true, "/home/me/Pictures/"},
      {"file-system root", "/", true, "/"},
      {"258 characters", "/" + std::string(257, 'p'), true, "/" + std::string(257, 'p') + "/"},
      {"259 characters ending in /", "/" + std::string(257, 'p') + "/", true,
       "/" + std::string(257, 'p') + "/"},
      {"259 characters, no room for /", "/" + std::string(258, 'p'), false, kBefore},
      {"300 characters", "/" + std::string(299, 'p'), false, kBefore},
      {"cancelled", std::nullopt, false, kBefore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingResponder responder(kNoMessageBoxes);
    responder.folderAnswer = c.chosen;
    CQbDialogs dialogs(owner_.get());
    ASSERT_TRUE(dialogs.SetInitialDir("/start/"));
    // Eight '#' guard bytes past QB_MAX_PATH reveal any write beyond the path buffer.
    char result[QB_MAX_PATH + 8];
    std::memset(result, '#', sizeof result);
    std::strcpy(result, kBefore.c_str());
    EXPECT_EQ(dialogs.BrowseForDir(result), c.ok);
    EXPECT_EQ(std::string(result), c.result);
    EXPECT_EQ(std::string(result + QB_MAX_PATH, 8), std::string(8, '#'));
    // Browsing does not change the initial folder.
    EXPECT_STREQ(dialogs.GetInitialDir(), "/start/");
  }
}

TEST_F(QbDialogsTest, NullResultBufferShowsNoBrowser) {
  RecordingResponder responder(kNoMessageBoxes);
  responder.folderAnswer = "/home";
  CQbDialogs dialogs(owner_.get());
  // A null buffer fails before any browser is requested.
  EXPECT_FALSE(dialogs.BrowseForDir(nullptr));
  EXPECT_TRUE(responder.folderRequests.empty());
}

/// Answers real modal windows: runs each action on the next modal window that comes on top
/// (a dialog, then perhaps a message box over it, then the dialog again). Whatever is still
/// up after a while is rejected, so a failing test cannot hang; the driver stops with the
/// test that made it.
class ModalDriver {
public:
  // Polls every 10 ms for a new modal window. After 10 seconds the deadline rejects every modal
  // dialog still open, top one first, so a stuck test ends.
  explicit ModalDriver(std::vector<std::function<void(QWidget*)>> actions)
      : actions_(std::move(actions)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    poll_.start(10);
    QObject::connect(&deadline_, &QTimer::timeout, [] {
      while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    });
    deadline_.setSingleShot(true);
    deadline_.start(10000);
  }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

private:
  // A window that comes back on top after a message box closes differs from last_, so it gets the
  // next action. Once every action is used, any remaining windows are left to the deadline.
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last_.data() || !modal->isVisible()) return;
    if (next_ >= actions_.size()) return;
    // last_ is a QPointer, so it turns null if the window is destroyed. The index is taken and
    // advanced inside the capture, so a nested window opened by this action gets the following
    // action.
    last_ = modal;
    // Run outside this timer's call: an action may open a nested modal window, which the
    // poll must still see.
    QTimer::singleShot(0, modal, [this, modal, index = next_++] { actions_[index](modal); });
  }

  std::vector<std::function<void(QWidget*)>> actions_;
  std::size_t next_ = 0;
  QPointer<QWidget> last_;
  // Both timers are members, so they stop when the driver goes out of scope at the end of its
  // test.
  QTimer poll_;
  QTimer deadline_;
};

/// Types a name into the file dialog's name box, as a user would.
void TypeFileName(QFileDialog* chooser, const std::string& name) {
  // Relies on Qt's widget-based file dialog, whose name box is a QLineEdit with this object name.
  // If the box is missing, ASSERT_NE fails the test and returns from the helper.
  auto* edit = chooser->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(QString::fromStdString(name));
}

TEST_F(QbDialogsTest, RealFolderChooserOpensAtTheInitialFolderAndReturnsTheChoice) {
  TempDir temp;
  std::filesystem::create_directory(temp / "Pictures");
  CQbDialogs dialogs(owner_.get());
  ASSERT_TRUE(dialogs.SetInitialDir((temp / "Pictures").c_str()));

  std::string title, openedAt;
  QWidget* parent = nullptr;
  ModalDriver driver({[&](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    title = chooser->windowTitle().toStdString();
    openedAt = chooser->directory().absolutePath().toStdString();
    parent = chooser->parentWidget();
    static_cast<QDialog*>(chooser)->accept();  // runs the file dialog's own accept
  }});
  char result[QB_MAX_PATH] = "before";
  // BrowseForDir blocks in the dialog's event loop, and the driver's timers fire during that time.
  EXPECT_TRUE(dialogs.BrowseForDir(result));
  EXPECT_EQ(title, "Choose a folder:");
  EXPECT_EQ(openedAt, (temp / "Pictures").string());
  EXPECT_EQ(parent, owner_.get());
  // The chosen folder comes back with a '/' added.
  EXPECT_EQ(std::string(result), (temp / "Pictures").string() + "/");

  // The first driver is still alive but has no action left, so only this one acts on the second
  // dialog.
  ModalDriver canceller({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
  std::strcpy(result, "before");
  EXPECT_FALSE(dialogs.BrowseForDir(result));
  EXPECT_STREQ(result, "before");
}

// File dialogs and the colour dialog.

const char kThreeFilters[] = "JPEG pictures\0*.jpg;*.jpeg\0Texts\0*.txt\0PNG pictures\0*.png\0";

// With no mask set, both dialogs offer the single filter "All Files" with "*.*" at index 0. With
// no answer set, the responder cancels, so both calls fail.
TEST_F(QbDialogsTest, NewObjectOffersAllFilesPreselectedInAnOpenDialog) {
  RecordingResponder responder(kNoMessageBoxes);
  CQbDialogs dialogs(owner_.get());
  ASSERT_TRUE(dialogs.SetInitialDir("/home/me/Pictures/"));
  EXPECT_EQ(dialogs.GetFilterIndex(), 0);
  char result[QB_MAX_PATH] = "before";
  EXPECT_FALSE(dialogs.BrowseForFileOpen(result));
  EXPECT_FALSE(dialogs.BrowseForFileSaveAs(result));
  ASSERT_EQ(responder.fileRequests.size(), 2u);
  for (const FileRequest& request : responder.fileRequests) {
    SCOPED_TRACE(request.save ? "save" : "open");
    EXPECT_EQ(request.owner, owner_.get());
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "All Files");
    EXPECT_EQ(request.filters[0].patterns, "*.*");
    EXPECT_EQ(request.filterIndex, 0);
    EXPECT_EQ(request.initialFolder, "/home/me/Pictures/");
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(request.title, "");  // the dialog's own title
    // The save dialog also requires the file to exist; only promptOverwrite tells the two requests
    // apart.
    EXPECT_TRUE(request.fileMustExist);
    EXPECT_EQ(request.promptOverwrite, request.save);
  }
  EXPECT_FALSE(responder.fileRequests[0].save);
  EXPECT_TRUE(responder.fileRequests[1].save);
}

TEST_F(QbDialogsTest, ChosenFileAndFilterComeBackCancelLeavesBoth) {
  struct Case {
    const char* what;
    bool save;
    std::optional<FileAnswer> answer;
    bool ok;
    std::string result;
    int filterIndex;
  };
  const std::string kBefore = "before";
  // The filter index changes only when a file is chosen, so refused and cancelled calls keep 1. A
  // 259-character name fits and a 260-character name does not.
  const Case cases[] = {
      {"open, third filter", false, FileAnswer{"/pics/a.png", 2}, true, "/pics/a.png", 2},
      {"save, first filter", true, FileAnswer{"/pics/b.jpg", 0}, true, "/pics/b.jpg", 0},
      {"open, 259 characters", false, FileAnswer{"/" + std::string(258, 'f'), 2}, true,
       "/" + std::string(258, 'f'), 2},
      {"open, 260 characters", false, FileAnswer{"/" + std::string(259, 'f'), 2}, false, kBefore,
       1},
      {"open, cancelled", false, std::nullopt, false, kBefore, 1},
      {"save, cancelled", true, std::nullopt, false, kBefore, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingResponder responder(kNoMessageBoxes);
    responder.fileAnswer = c.answer;
    CQbDialogs dialogs(owner_.get());
    // kThreeFilters holds name and pattern pairs, each part ended by a NUL, and the literal's own
    // NUL closes the list. Index 1 is "Texts".
    ASSERT_TRUE(dialogs.SetFileMask(kThreeFilters));
    ASSERT_TRUE(dialogs.SetFilterIndex(1));
    char result[QB_MAX_PATH + 8];
    std::memset(result, '#', sizeof result);
    std::strcpy(result, kBefore.c_str());
    EXPECT_EQ(c.save ? dialogs.BrowseForFileSaveAs(result) : dialogs.BrowseForFileOpen(result),
              c.ok);
    EXPECT_EQ(std::string(result), c.result);
    EXPECT_EQ(std::string(result + QB_MAX_PATH, 8), std::string(8, '#'));
    EXPECT_EQ(dialogs.GetFilterIndex(), c.filterIndex);
    ASSERT_EQ(responder.fileRequests.size(), 1u);
    const FileRequest& request = responder.fileRequests[0];
    // The request carries the index set before the call, whatever the answer turns out to be.
    EXPECT_EQ(request.filterIndex, 1);
    ASSERT_EQ(request.filters.size(), 3u);
    EXPECT_EQ(request.filters[0].name, "JPEG pictures");
    EXPECT_EQ(request.filters[0].patterns, "*.jpg;*.jpeg");
    EXPECT_EQ(request.filters[2].patterns, "*.png");
  }
}

TEST_F(QbDialogsTest, FilterIndexRefusesNegativesOnly) {
  RecordingResponder responder(kNoMessageBoxes);
  CQbDialogs dialogs(owner_.get());
  ASSERT_TRUE(dialogs.SetFilterIndex(2));
  // A negative index is refused and the old one kept.
  EXPECT_FALSE(dialogs.SetFilterIndex(-1));
  EXPECT_EQ(dialogs.GetFilterIndex(), 2);
  EXPECT_TRUE(dialogs.SetFilterIndex(40));  // no upper bound
  EXPECT_EQ(dialogs.GetFilterIndex(), 40);
  char result[QB_MAX_PATH] = "";
  dialogs.BrowseForFileOpen(result);
  ASSERT_EQ(responder.fileRequests.size(), 1u);
  EXPECT_EQ(responder.fileRequests[0].filterIndex, 40);
  // Copies carry mask and index.
  ASSERT_TRUE(dialogs.SetFileMask(kThreeFilters));
  const CQbDialogs copy(dialogs);
  CQbDialogs assigned(nullptr);
  assigned = dialogs;
  // Each element is copied again into other, so browsing through it must still offer the three
  // filters of the mask.
  for (CQbDialogs other : {copy, assigned}) {
    EXPECT_EQ(other.GetFilterIndex(), 40);
    other.BrowseForFileOpen(result);
    EXPECT_EQ(responder.fileRequests.back().filters.size(), 3u);
  }
}

TEST_F(QbDialogsTest, FileMaskMustEndWithinItsBuffer) {
  struct Case {
    const char* what;
    std::string mask;  // the bytes handed over, followed by a NUL of the std::string
    bool ok;
    std::size_t filters;  // filters offered afterwards
  };
  // One pair "F\0<patterns>\0" of a given total size, then the list's end.
  const auto pairOf = [](std::size_t bytes) {
    // Builds "F", a NUL, bytes - 3 pattern characters and a NUL, which is exactly bytes long;
    // c_str adds the list's closing NUL right after.
    return std::string("F\0", 2) + std::string(bytes - 3, 'p') + '\0';
  };
  // The closing NUL of pairOf(4095) is byte 4096, the last the mask buffer holds. For pairOf(4096)
  // it would be byte 4097, so that mask is refused and the three earlier filters stay. An empty
  // list and a description without patterns are accepted but offer no filter.
  const Case cases[] = {
      {"two filters", std::string("Pictures\0*.jpg\0All\0*.*\0", 24), true, 2},
      {"ends at the last byte", pairOf(4095), true, 1},
      {"ends one byte too late", pairOf(4096), false, 3},
      {"never ends", std::string(5000, 'x'), false, 3},
      {"empty list", "", true, 0},
      {"description without patterns", std::string("Only\0", 5), true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingResponder responder(kNoMessageBoxes);
    CQbDialogs dialogs(owner_.get());
    ASSERT_TRUE(dialogs.SetFileMask(kThreeFilters));
    EXPECT_EQ(dialogs.SetFileMask(c.mask.c_str()), c.ok);
    char result[QB_MAX_PATH] = "";
    dialogs.BrowseForFileOpen(result);
    ASSERT_EQ(responder.fileRequests.size(), 1u);
    EXPECT_EQ(responder.fileRequests[0].filters.size(), c.filters);
  }
  CQbDialogs dialogs(owner_.get());
  // A null mask is refused.
  EXPECT_FALSE(dialogs.SetFileMask(nullptr));
}

TEST_F(QbDialogsTest, NullResultBufferShowsNoFileDialog) {
  RecordingResponder responder(kNoMessageBoxes);
  responder.fileAnswer = FileAnswer{"/a.jpg", 0};
  CQbDialogs dialogs(owner_.get());
  // A null buffer shows neither file dialog.
  EXPECT_FALSE(dialogs.BrowseForFileOpen(nullptr));
  EXPECT_FALSE(dialogs.BrowseForFileSaveAs(nullptr));
  EXPECT_TRUE(responder.fileRequests.empty());
}

TEST_F(QbDialogsTest, ColourDialogStartsAtTheCallersColourWithWhiteCustomColours) {
  RecordingResponder responder(kNoMessageBoxes);
  // The user defines a custom colour in every dialog; the next one starts white again.
  responder.onColor = [](ColorRequest& request) { request.customColors[0] = RGB(255, 0, 0); };
  const CQbDialogs dialogs(owner_.get());
  // With no colour answer the responder cancels and color is kept. The second request therefore
  // starts from 0x123456 again, with all custom colours white even though the first dialog set one
  // to red.
  unsigned long color = RGB(0x12, 0x34, 0x56);
  EXPECT_FALSE(dialogs.SelectColor(color));
  EXPECT_EQ(color, RGB(0x12, 0x34, 0x56));
  responder.colorAnswer = RGB(1, 2, 3);
  EXPECT_TRUE(dialogs.SelectColor(color));
  EXPECT_EQ(color, RGB(1, 2, 3));
  ASSERT_EQ(responder.colorRequests.size(), 2u);
  EXPECT_EQ(responder.colorRequests[0].initial, RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(responder.colorRequests[1].initial, RGB(0x12, 0x34, 0x56));
  for (const ColorRequest& request : responder.colorRequests) {
    EXPECT_EQ(request.owner, owner_.get());
    // 0xFFFFFF is white in every custom slot.
    for (const COLORREF custom : request.customColors) EXPECT_EQ(custom, 0xFFFFFFu);
  }
}

TEST_F(QbDialogsTest, RealOpenDialogShowsTheMaskAndReportsTheChosenFilter) {
  TempDir temp;
  // One file for each of the three filters.
  for (const char* name : {"a.jpg", "b.txt", "c.png"}) temp.write(name, "x");
  CQbDialogs dialogs(owner_.get());
  ASSERT_TRUE(dialogs.SetFileMask(kThreeFilters));
  ASSERT_TRUE(dialogs.SetFilterIndex(1));
  ASSERT_TRUE(dialogs.SetInitialDir(temp.path().c_str()));

  QStringList filters;
  QString preselected, title, openedAt;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  QWidget* parent = nullptr;
  ModalDriver driver({[&](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    filters = chooser->nameFilters();
    preselected = chooser->selectedNameFilter();
    title = chooser->windowTitle();
    openedAt = chooser->directory().absolutePath();
    mode = chooser->fileMode();
    parent = chooser->parentWidget();
    // Picks the third filter, so GetFilterIndex must report 2 afterwards.
    chooser->selectNameFilter(filters.value(2));
    TypeFileName(chooser, (temp / "c.png").string());
    static_cast<QDialog*>(chooser)->accept();
  }});
  char result[QB_MAX_PATH] = "before";
  EXPECT_TRUE(dialogs.BrowseForFileOpen(result));
  EXPECT_EQ(std::string(result), (temp / "c.png").string());
  EXPECT_EQ(dialogs.GetFilterIndex(), 2);
  // Qt shows each pair as its name with the patterns in brackets, ';' turned into spaces. Index 1
  // is preselected.
  EXPECT_EQ(filters,
            QStringList({"JPEG pictures (*.jpg *.jpeg)", "Texts (*.txt)", "PNG pictures (*.png)"}));
  EXPECT_EQ(preselected, "Texts (*.txt)");
  EXPECT_EQ(title.toStdString(), "Open");
  EXPECT_EQ(openedAt.toStdString(), temp.path().string());
  // ExistingFile mode makes Qt itself refuse names that do not exist.
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(parent, owner_.get());

  // A file that does not exist is refused by the dialog; cancelling then changes nothing.
  int warnings = 0;
  // Three actions: type a missing name and accept, answer Qt's warning box, then reject the dialog
  // once it is back on top.
  ModalDriver refuser({[&](QWidget* modal) {
                         auto* chooser = qobject_cast<QFileDialog*>(modal);
                         ASSERT_NE(chooser, nullptr);
                         TypeFileName(chooser, (temp / "missing.png").string());
                         static_cast<QDialog*>(chooser)->accept();
                       },
                       [&](QWidget* modal) {
                         warnings += qobject_cast<QMessageBox*>(modal) != nullptr;
                         qobject_cast<QDialog*>(modal)->accept();
                       },
                       [&](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
  std::strcpy(result, "before");
  EXPECT_FALSE(dialogs.BrowseForFileOpen(result));
  EXPECT_EQ(warnings, 1);
  EXPECT_STREQ(result, "before");
  // The failed call keeps the filter index from the earlier success.
  EXPECT_EQ(dialogs.GetFilterIndex(), 2);
}

TEST_F(QbDialogsTest, RealSaveDialogAsksBeforeReplacingAFile) {
  TempDir temp;
  const std::string existing = temp.write("a.jpg", "x").string();
  CQbDialogs dialogs(owner_.get());
  ASSERT_TRUE(dialogs.SetInitialDir(temp.path().c_str()));

  std::vector<std::string> questions;
  const auto choose = [&](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptSave);
    TypeFileName(chooser, existing);
    static_cast<QDialog*>(chooser)->accept();
  };
  // Returns an action that records the box text and clicks the given button. button is captured by
  // value because answer's parameter ends when answer returns.
  const auto answer = [&](QMessageBox::StandardButton button) {
    return [&questions, button](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      questions.push_back(box->text().toStdString());
      box->button(button)->click();
    };
  };
  // "No" goes back to the dialog; the second choice is confirmed.
  ModalDriver driver({choose, answer(QMessageBox::No), choose, answer(QMessageBox::Yes)});
  char result[QB_MAX_PATH] = "before";
  EXPECT_TRUE(dialogs.BrowseForFileSaveAs(result));
  EXPECT_EQ(std::string(result), existing);
  ASSERT_EQ(questions.size(), 2u);
  // Qt's overwrite question names the file.
  EXPECT_NE(questions[0].find("a.jpg already exists"), std::string::npos) << questions[0];
}

TEST_F(QbDialogsTest, RealColourDialogStartsAtTheCallersColourAndForgetsCustomColours) {
  const CQbDialogs dialogs(owner_.get());
  std::vector<QColor> initial;
  std::vector<std::array<QRgb, 16>> customs;
  // Custom colours are read through QColorDialog's static accessors, which all colour dialogs
  // share, so a value left by one dialog would show in the next.
  const auto record = [&](QColorDialog* chooser) {
    initial.push_back(chooser->currentColor());
    std::array<QRgb, 16> colours{};
    for (int i = 0; i < 16; ++i)
      colours[static_cast<std::size_t>(i)] = QColorDialog::customColor(i).rgb();
    customs.push_back(colours);
  };
  ModalDriver driver({[&](QWidget* modal) {
    auto* chooser = qobject_cast<QColorDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    record(chooser);
    // Sets slot 0 to red while the first dialog is open; the second dialog must still show all
    // sixteen slots white.
    QColorDialog::setCustomColor(0, Qt::red);
    chooser->setCurrentColor(QColor(1, 2, 3));
    chooser->accept();
  }});
  unsigned long color = RGB(0x12, 0x34, 0x56);
  EXPECT_TRUE(dialogs.SelectColor(color));
  EXPECT_EQ(color, RGB(1, 2, 3));

  ModalDriver cancelling({[&](QWidget* modal) {
    auto* chooser = qobject_cast<QColorDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    record(chooser);
    chooser->setCurrentColor(QColor(9, 9, 9));
    chooser->reject();
  }});
  // Cancelling keeps color. This dialog started from the colour the first one returned.
  EXPECT_FALSE(dialogs.SelectColor(color));
  EXPECT_EQ(color, RGB(1, 2, 3));

  ASSERT_EQ(initial.size(), 2u);
  EXPECT_EQ(initial[0], QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(initial[1], QColor(1, 2, 3));
  for (const auto& colours : customs)
    for (const QRgb custom : colours) EXPECT_EQ(custom, qRgb(255, 255, 255));
}

}  // namespace
