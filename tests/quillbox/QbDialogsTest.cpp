#include "Quillbox.h"
#include "StandardDialogs.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

/// Answers the standard dialogs with prepared answers and records every request.
class FakeResponder : public CDialogResponder {
public:
  FakeResponder() { StandardDialogs::SetResponder(this); }
  ~FakeResponder() override { StandardDialogs::SetResponder(nullptr); }
  FakeResponder(const FakeResponder&) = delete;
  FakeResponder& operator=(const FakeResponder&) = delete;

  int AnswerMessageBox(const MessageBoxRequest&) override {
    ADD_FAILURE() << "no message box expected";
    return IDCANCEL;
  }
  std::optional<std::string> AnswerFolder(const FolderRequest& request) override {
    folderRequests.push_back(request);
    return folderAnswer;
  }
  std::optional<FileAnswer> AnswerFile(const FileRequest& request) override {
    fileRequests.push_back(request);
    return fileAnswer;
  }
  std::optional<COLORREF> AnswerColor(ColorRequest& request) override {
    colorRequests.push_back(request);
    if (onColor) onColor(request);
    return colorAnswer;
  }

  std::optional<std::string> folderAnswer;
  std::vector<FolderRequest> folderRequests;
  std::optional<FileAnswer> fileAnswer;
  std::vector<FileRequest> fileRequests;
  std::optional<COLORREF> colorAnswer;
  std::function<void(ColorRequest&)> onColor;
  std::vector<ColorRequest> colorRequests;
};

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
  const std::string fits(259, 'a'), tooLong(260, 'b');
  const Case cases[] = {{"existing folder", "/tmp", true},
                        {"missing folder", "/no/such/folder/", true},
                        {"empty", "", true},
                        {"259 characters", fits.c_str(), true},
                        {"260 characters", tooLong.c_str(), false},
                        {"null", nullptr, false}};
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
  EXPECT_NE(copy.GetInitialDir(), original.GetInitialDir());

  // The owner travels with the copy.
  FakeResponder responder;
  char result[QB_MAX_PATH] = "";
  assigned.BrowseForDir(result);
  ASSERT_EQ(responder.folderRequests.size(), 1u);
  EXPECT_EQ(responder.folderRequests[0].owner, owner_.get());
}

TEST_F(QbDialogsTest, BrowserIsTitledOwnedAndOpensAtTheInitialFolder) {
  FakeResponder responder;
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
    FakeResponder responder;
    responder.folderAnswer = c.chosen;
    CQbDialogs dialogs(owner_.get());
    ASSERT_TRUE(dialogs.SetInitialDir("/start/"));
    char result[QB_MAX_PATH + 8];
    std::memset(result, '#', sizeof result);
    std::strcpy(result, kBefore.c_str());
    EXPECT_EQ(dialogs.BrowseForDir(result), c.ok);
    EXPECT_EQ(std::string(result), c.result);
    EXPECT_EQ(std::string(result + QB_MAX_PATH, 8), std::string(8, '#'));
    EXPECT_STREQ(dialogs.GetInitialDir(), "/start/");
  }
}

TEST_F(QbDialogsTest, NullResultBufferShowsNoBrowser) {
  FakeResponder responder;
  responder.folderAnswer = "/home";
  CQbDialogs dialogs(owner_.get());
  EXPECT_FALSE(dialogs.BrowseForDir(nullptr));
  EXPECT_TRUE(responder.folderRequests.empty());
}

/// Runs action on the first modal dialog once it is up; rejects it after a while whatever
/// happens, so a failing test cannot hang.
void OnModalDialog(const std::function<void(QWidget*)>& action) {
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      poll->stop();
      poll->deleteLater();
      action(modal);
    }
  });
  poll->start();
  QTimer::singleShot(10000, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
}

TEST_F(QbDialogsTest, RealFolderChooserOpensAtTheInitialFolderAndReturnsTheChoice) {
  TempDir temp;
  std::filesystem::create_directory(temp / "Pictures");
  CQbDialogs dialogs(owner_.get());
  ASSERT_TRUE(dialogs.SetInitialDir((temp / "Pictures").c_str()));

  std::string title, openedAt;
  QWidget* parent = nullptr;
  OnModalDialog([&](QWidget* modal) {
    auto* chooser = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(chooser, nullptr);
    title = chooser->windowTitle().toStdString();
    openedAt = chooser->directory().absolutePath().toStdString();
    parent = chooser->parentWidget();
    static_cast<QDialog*>(chooser)->accept();  // runs the file dialog's own accept
  });
  char result[QB_MAX_PATH] = "before";
  EXPECT_TRUE(dialogs.BrowseForDir(result));
  EXPECT_EQ(title, "Choose a folder:");
  EXPECT_EQ(openedAt, (temp / "Pictures").string());
  EXPECT_EQ(parent, owner_.get());
  EXPECT_EQ(std::string(result), (temp / "Pictures").string() + "/");

  OnModalDialog([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  std::strcpy(result, "before");
  EXPECT_FALSE(dialogs.BrowseForDir(result));
  EXPECT_STREQ(result, "before");
}

}  // namespace
