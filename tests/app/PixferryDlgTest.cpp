/*
 * Tests the main dialog end to end against a simulated camera bus and a responder that records
 * every message box, folder request and folder opened. Each test builds a CPixferryDlg, runs it
 * with a callback that works its controls through Controls, and then checks the dialog state, the
 * texts, the files copied or erased and the messages recorded. Work that has to happen while a
 * transfer, a menu or a modal dialog holds the event loop is started from QTimers that fire in the
 * events those loops dispatch. Settings go through CQbRegistry; StoreHolder locks the settings
 * store from a child process to test what the dialog does while the store is busy.
 */
#include "DialogFixture.h"

#include "PixferryResources.h"
#include "PreferencesDlg.h"
#include "Quillbox.h"
#include "Resource.h"
#include "SimulatedBus.h"
#include "SplashWindow.h"
#include "TempDir.h"
#include "registry/RegistryStore.h"
#include "ui/Menu.h"
#include "ui/StandardDialogs.h"
#include "ui/WinApi.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The exact texts the dialog must show; the tests compare whole texts, so any change of wording
// has to be made here too.
constexpr const char* kNoCameraText =
    "No digital cameras detected. Make sure the camera is connected\nto the computer by a USB "
    "interface and switched on, or insert its memory card.";
constexpr const char* kNoImagesText = "No images available on your camera.";
constexpr const char* kCameraGoneText =
    "The camera is no longer available. Please check that the camera is connected\nto the "
    "computer by a USB interface and that the camera is switched on.";
constexpr const char* kConfirmEraseText =
    "Are you sure you want to erase all images on your camera?";
constexpr const char* kCameraDetectedText = "A digital camera is detected.";
constexpr const char* kStopQuestionText =
    "Stop the transfer? The images copied so far stay in the folder.";
constexpr const char* kMemoryText =
    "Could not read the properties of the camera memory. Make sure the\ncamera is switched on "
    "and unlocked.";

// The buffer starts zeroed, so a read that writes nothing gives "".
std::string StoredFolder() {
  char folder[QB_MAX_PATH] = {};
  CQbRegistry::GetValueString("HKEY_CURRENT_USER", kSettingsKey, "ImageDirectory", folder);
  return folder;
}

// Starts at -1, so a read that writes nothing is told apart from both stored values, 0 and 1.
int StoredOption() {
  int option = -1;
  CQbRegistry::GetValueInt("HKEY_CURRENT_USER", kSettingsKey, "ImageAutoRotate", &option);
  return option;
}

/// Another program holding the settings store: a child process with an exclusive
/// transaction open on it until Release or the end of the object.
class StoreHolder {
public:
  // Two pipes: the child reports on `ready` whether it holds the store, and waits on `release`
  // until the parent closes its end.
  explicit StoreHolder(const fs::path& store) {
    int ready[2];
    int release[2];
    // If a pipe cannot be made, nothing is forked; pid_ stays -1 and Held is false.
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    // The child closes the pipe ends it does not use and opens an exclusive transaction, which
    // locks the store for every other connection.
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      sqlite3* db = nullptr;
      const char held =
          sqlite3_open(store.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK
              ? 'y'
              : 'n';
      (void)!write(ready[1], &held, 1);
      char byte = 0;
      (void)!read(release[0], &byte, 1);  // ends when the parent closes its side
      // _exit skips the exit handlers and destructors the child took over from the test process by
      // fork.
      _exit(0);
    }
    // The parent closes the child's ends; otherwise a child that died without writing would leave
    // the read below waiting forever, since the parent would still hold a write end of `ready`.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char held = 'n';
    // Held only when the child wrote 'y'; when fork failed, pid_ is not positive and nothing is
    // read.
    if (pid_ > 0 && read(ready[0], &held, 1) == 1) held_ = held == 'y';
    close(ready[0]);
  }
  ~StoreHolder() { Release(); }
  StoreHolder(const StoreHolder&) = delete;
  StoreHolder& operator=(const StoreHolder&) = delete;

  bool Held() const { return held_; }
  // Closing `release` ends the child's read, so it exits and its transaction ends with it; waitpid
  // then reaps it. A second call finds both fields at -1 and does nothing.
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Without a camera the dialog lists one placeholder entry, clears the camera fields and shows a
// single information box.
TEST_F(PixferryDialogTest, StartsWithoutCameraInTheNoCameraState) {
  CPixferryDlg dialog;
  bool ran = false;
  Run(dialog, [&](Controls& c) {
    ran = true;
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "(No cameras found)");
    EXPECT_EQ(c.cameras()->count(), 1);
    c.Expect(DialogState::NoCamera);
    EXPECT_EQ(c.text(IDC_TOTAL_MEMORY), "");
    EXPECT_EQ(c.text(IDC_IMAGES), "");
  });
  EXPECT_TRUE(ran);
  ASSERT_EQ(responder_.messages.size(), 1u);
  EXPECT_EQ(responder_.messages[0].text, kNoCameraText);
  EXPECT_TRUE(responder_.messages[0].ownerShown) << "the box must not wait for the dialog";
  EXPECT_EQ(responder_.messages[0].caption, "Pixferry");
  EXPECT_EQ(responder_.messages[0].type, MB_OK | MB_ICONINFORMATION);
}

TEST_F(PixferryDialogTest, StartsWithCameraShowingItsNameMemoryAndCount) {
  // 4000 and 1000 are the fixture's default memory in KB; the camera shows its 12 images.
  AddCamera("cam", "Canon PowerShot S45", 12);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "Canon PowerShot S45");
    EXPECT_EQ(c.cameras()->count(), 1);
    EXPECT_EQ(c.text(IDC_TOTAL_MEMORY), "4000");
    EXPECT_EQ(c.text(IDC_AVAILABLE_MEMORY), "1000");
    EXPECT_EQ(c.text(IDC_IMAGES), "12");
    c.Expect(DialogState::Ready);
  });
  EXPECT_TRUE(responder_.messages.empty());
}

TEST_F(PixferryDialogTest, CameraWithoutPicturesIsListedWithTheNoImagesMessage) {
  // A camera with no pictures is listed with a count of 0 and the dialog says so once.
  AddCamera("cam", "Canon PowerShot S45", 0);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    EXPECT_EQ(c.text(IDC_IMAGES), "0");
    c.Expect(DialogState::NoPictures);
  });
  ASSERT_EQ(responder_.Texts(), std::vector<std::string>{kNoImagesText});
  EXPECT_EQ(responder_.messages[0].type, MB_OK | MB_ICONINFORMATION);
}

// Each kind of refusal is explained once with a warning; polls while the camera stays held add
// nothing, and once it is freed the next poll opens it and says a camera is detected.
TEST_F(PixferryDialogTest, CameraThatCannotBeOpenedIsExplainedOnceUntilItOpens) {
  const struct {
    const char* refusal;
    const char* says;
  } cases[] = {
      {R"(, "open_refusal": "busy")", "The camera is in use by another program"},
      {R"(, "open_refusal": "permission")", "You do not have permission"},
      {R"(, "open_fails": true)",
       "A digital camera is detected, but Pixferry cannot open it: the camera refused the "
       "connection."},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.refusal);
    responder_.messages.clear();
    const fs::path camera =
        AddCamera("cam", "Canon PowerShot G2", 3, 4096000, 1024000, test.refusal);
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) {
      DismissSplash();
      c.Expect(DialogState::CannotOpen);
      // WM_TIMER with id 1 is the poll, the same handling the 2-second timer triggers.
      dialog.SendMessage(WM_TIMER, 1);  // still held: no new message
      dialog.SendMessage(WM_TIMER, 1);
      AddCamera("cam", "Canon PowerShot G2", 3);  // freed
      dialog.SendMessage(WM_TIMER, 1);
      EXPECT_EQ(c.text(IDC_IMAGES), "3") << test.refusal;
    });
    ASSERT_EQ(responder_.messages.size(), 2u) << test.refusal;
    // rfind(text, 0) == 0 checks that the message starts with the expected words.
    EXPECT_EQ(responder_.messages[0].text.rfind(test.says, 0), 0u) << responder_.messages[0].text;
    EXPECT_EQ(responder_.messages[0].type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(responder_.messages[1].text, kCameraDetectedText);
    // Removed so that the next case adds the camera afresh with its own refusal.
    bus_.RemoveCamera("cam");
  }
}

TEST_F(PixferryDialogTest, PollFindsCameraPluggedInWhileRunning) {
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    // The poll is a 2-second timer of the dialog.
    bool pollRuns = false;
    // The poll is found among the dialog's timers as the active one with an interval of 2000 ms.
    for (QTimer* timer : dialog.m_hWnd->findChildren<QTimer*>())
      pollRuns = pollRuns || (timer->isActive() && timer->interval() == 2000);
    EXPECT_TRUE(pollRuns);

    // The first of the two messages is the no-camera box from the start.
    dialog.SendMessage(WM_TIMER, 1);  // no camera yet: silent
    EXPECT_EQ(responder_.messages.size(), 1u);

    AddCamera("cam", "Canon PowerShot G2", 3);
    // A timer id other than 1 must not poll, so the new camera stays unseen.
    dialog.SendMessage(WM_TIMER, 2);  // another timer: not the poll
    c.Expect(DialogState::NoCamera);
    dialog.SendMessage(WM_TIMER, 1);
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "Canon PowerShot G2");
    EXPECT_EQ(c.text(IDC_IMAGES), "3");
    c.Expect(DialogState::Ready);

    dialog.SendMessage(WM_TIMER, 1);  // connected: the poll does nothing
  });
  // The detected message is shown with the wait cursor, while the camera is being read.
  ASSERT_EQ(responder_.Texts(), (std::vector<std::string>{kNoCameraText, kCameraDetectedText}));
  EXPECT_EQ(responder_.messages[1].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_TRUE(responder_.messages[1].waitCursor);
}

TEST_F(PixferryDialogTest, EachSortedEntryShowsItsOwnCamera) {
  // The SDK lists the folders in byte order: the S45 first, the EOS second; the list sorts
  // the EOS first.
  AddCamera("a", "Canon PowerShot S45", 3, 4096000, 1024000);
  AddCamera("b", "Canon EOS 10D", 5, 8192000, 2048000);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    ASSERT_EQ(c.cameras()->count(), 2);
    // The list is sorted by name, and the first entry is both selected and shown.
    EXPECT_EQ(c.cameras()->itemText(0).toStdString(), "Canon EOS 10D");
    EXPECT_EQ(c.cameras()->currentIndex(), 0);
    EXPECT_EQ(c.text(IDC_IMAGES), "5");
    EXPECT_EQ(c.text(IDC_TOTAL_MEMORY), "8000");

    c.cameras()->setFocus();
    // Choosing the other entry must fill every field from that camera, not from the one listed
    // first.
    QTest::keyClick(c.cameras(), Qt::Key_Down);  // the user picks the second entry
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "Canon PowerShot S45");
    EXPECT_EQ(c.text(IDC_IMAGES), "3");
    EXPECT_EQ(c.text(IDC_TOTAL_MEMORY), "4000");
    EXPECT_EQ(c.text(IDC_AVAILABLE_MEMORY), "1000");
  });
}

TEST_F(PixferryDialogTest, TransferToMissingFolderWarnsAndCopiesNothing) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  TempDir pictures;
  // The missing folder ends in "/"; the empty string is the other case. The message quotes each
  // folder as typed.
  const std::string missing = (pictures / "gone").string() + "/";
  for (const std::string& folder : {std::string(), missing}) {
    SCOPED_TRACE("folder '" + folder + "'");
    responder_.messages.clear();
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) {
      c.edit(IDC_FOLDER)->setText(QString::fromStdString(folder));
      c.click(IDC_TRANSFER);
      c.Expect(DialogState::Ready);
    });
    ASSERT_EQ(responder_.messages.size(), 1u);
    EXPECT_EQ(
        responder_.messages[0].text,
        "The folder '" + folder + "' doesn't exist.\nPlease choose another destination folder.");
    EXPECT_EQ(responder_.messages[0].type, MB_OK | MB_ICONWARNING);
    // Nothing is made for a folder that does not exist.
    EXPECT_TRUE(fs::is_empty(pictures.path()));
  }
}

TEST_F(PixferryDialogTest, OnlyTheOfferedPicturesFolderIsMadeWhenMissing) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  TempDir home;
  // Two levels are missing, Photos and Pictures below it.
  const fs::path offered = home / "Photos" / "Pictures";  // a level below is missing too
  config_.dir().write("user-dirs.dirs", "XDG_PICTURES_DIR=\"" + offered.string() + "\"\n");
  // The mask 027 clears group write and every bit for others; both levels made below must end with
  // mode 0750.
  const mode_t oldMask = umask(027);
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "the offered folder was chosen and stored" : "the offered folder");
    responder_.messages.clear();
    // The same path as a stored choice must not be made: the dialog warns that it does not exist.
    // Only the offered default is made.
    if (stored) {
      InstallSettingsKey();
      ASSERT_TRUE(CQbRegistry::SetValueString("HKEY_CURRENT_USER", kSettingsKey, "ImageDirectory",
                                              offered.c_str()));
    } else {
      // Deleting the key leaves no stored folder, so the folder shown is the desktop's pictures
      // folder.
      registry::CRegistryStore().DeleteKey(registry::RegRoot::CurrentUser, kSettingsKey);
    }
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) {
      EXPECT_EQ(c.text(IDC_FOLDER), offered.string() + "/");
      c.click(IDC_TRANSFER);
    });
    ASSERT_EQ(responder_.messages.size(), 1u);
    if (stored) {
      EXPECT_EQ(responder_.messages[0].text.rfind("The folder '", 0), 0u);
      EXPECT_FALSE(fs::exists(home / "Photos"));
    } else {
      EXPECT_EQ(responder_.messages[0].text.rfind("The images are transferred", 0), 0u);
      // Both pictures are copied into the folder just made.
      EXPECT_EQ(FilesIn(offered), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
      for (const fs::path& made : {home / "Photos", offered})
        EXPECT_EQ(fs::status(made).permissions(), fs::perms(0750)) << made;
    }
  }
  umask(oldMask);
}

// During a transfer the close box, the system menu's Close and Escape each only ask whether to
// stop; answered No, the transfer goes on and the dialog stays open.
TEST_F(PixferryDialogTest, TransferCopiesEverythingAndCloseRequestsOnlyOfferToStop) {
  const fs::path camera = AddCamera("cam", "Canon PowerShot S45", 4);
  TempDir pictures;
  CPixferryDlg dialog;
  std::string closeButtonDuringTransfer;
  bool stillOpenAfterCloseRequests = false;
  std::vector<int> barsAtMessage;
  // onMessage runs when a box is requested, so the bars are read as they stand when the result is
  // shown.
  responder_.onMessage = [&](const MessageBoxRequest&) {
    Controls c(dialog);
    barsAtMessage = {c.bar(IDC_PROGRESS_IMAGES), c.bar(IDC_PROGRESS_IMAGE)};
  };
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    // Runs inside the transfer, dispatched by the progress callback's pump.
    QTimer probe;
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      c.Expect(DialogState::Transferring);
      closeButtonDuringTransfer = c.button(IDOK)->text().toStdString();
      // Each asks whether to stop; the answer is No.
      dialog.m_hWnd->close();                       // the close box
      dialog.SendMessage(WM_SYSCOMMAND, SC_CLOSE);  // the system menu's Close
      QTest::keyClick(dialog.m_hWnd, Qt::Key_Escape);
      stillOpenAfterCloseRequests = dialog.IsWindowVisible();
    });
    // start(0) fires in the first event dispatch, which is the pump inside the transfer.
    probe.start(0);
    c.click(IDC_TRANSFER);
    EXPECT_FALSE(probe.isActive()) << "the pump did not dispatch during the transfer";
    EXPECT_TRUE(dialog.IsWindowVisible());
    c.Expect(DialogState::Ready);
    EXPECT_EQ(c.bar(IDC_PROGRESS_IMAGES), 0);
    EXPECT_EQ(c.bar(IDC_PROGRESS_IMAGE), 0);
    // After the transfer the button is back from "&Stop" to "&Close" and both bars reset to 0.
    EXPECT_EQ(c.button(IDOK)->text().toStdString(), "&Close");
  });
  EXPECT_EQ(closeButtonDuringTransfer, "&Stop");
  EXPECT_TRUE(stillOpenAfterCloseRequests);
  // Three stop questions, one for each close request, then the result of the transfer.
  ASSERT_EQ(responder_.messages.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(responder_.messages[i].text, kStopQuestionText);
    EXPECT_EQ(responder_.messages[i].type, MB_YESNO | MB_ICONQUESTION);
  }
  EXPECT_EQ(responder_.messages[3].text, "The images are transferred to the folder '" +
                                             pictures.folder() + "'.\n4 images were copied.");
  EXPECT_EQ(responder_.messages[3].type, MB_OK | MB_ICONINFORMATION);
  EXPECT_TRUE(responder_.messages[3].waitCursor);
  // At the result both bars are full: all four images and the last image's bytes.
  EXPECT_EQ(barsAtMessage, (std::vector<int>{100, 100}));
  // Each copy must hold exactly the bytes of IMG_0001 to IMG_0004 in the camera's folder.
  for (int i = 1; i <= 4; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    EXPECT_EQ(ReadFileBytes(pictures / name), ReadFileBytes(camera / "CF/DCIM/100CANON" / name))
        << name;
  }
}

TEST_F(PixferryDialogTest, StopAbandonsTheTransferAndSaysWhatWasCopied) {
  // Stopped during the third picture: two are copied, nothing of the third is left.
  const fs::path camera = AddCamera("cam", "Canon PowerShot S45", 4, 4096000, 1024000,
                                    ", \"bytes_per_second\": 100000");
  TempDir pictures;
  responder_.yesNoAnswer = IDYES;
  CPixferryDlg dialog;
  std::string titleDuringTransfer;
  std::vector<int> barsAtMessage;
  responder_.onMessage = [&](const MessageBoxRequest& request) {
    Controls c(dialog);
    if (request.text != kStopQuestionText)
      barsAtMessage = {c.bar(IDC_PROGRESS_IMAGES), c.bar(IDC_PROGRESS_IMAGE)};
  };
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, [&] {
      // The images bar below 50 means fewer than two of four pictures are done; the timer tries
      // again every 5 ms until the third is under way.
      if (c.bar(IDC_PROGRESS_IMAGES) < 50) return stop.start(5);  // the third of four
      titleDuringTransfer = dialog.GetWindowText();
      c.click(IDOK);
    });
    stop.start(0);
    c.click(IDC_TRANSFER);
    EXPECT_EQ(dialog.GetWindowText(), "Pixferry");
    c.Expect(DialogState::Ready);
  });
  EXPECT_EQ(titleDuringTransfer, "Pixferry - 3 of 4");
  ASSERT_EQ(responder_.Texts(),
            (std::vector<std::string>{kStopQuestionText,
                                      "2 images were copied to the folder '" + pictures.folder() +
                                          "' before the transfer was stopped."}));
  // The bars show how far the transfer got: two of four pictures, the third not finished.
  ASSERT_EQ(barsAtMessage.size(), 2u);
  // 50 is two of four pictures; the image bar below 100 shows the third was not finished.
  EXPECT_EQ(barsAtMessage[0], 50);
  EXPECT_LT(barsAtMessage[1], 100);
  // Only the two finished copies remain; nothing of the third.
  EXPECT_EQ(FilesIn(pictures.path()), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
  EXPECT_EQ(FilesIn(camera / "CF/DCIM/100CANON").size(), 4u) << "nothing erased";
}

TEST_F(PixferryDialogTest, FollowsCamerasPluggedAndUnpluggedWhileConnected) {
  AddCamera("b-cam", "Canon PowerShot S45", 3);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    // A camera plugged in while one is connected is added to the list, but the selection and its
    // count stay on the connected camera.
    AddCamera("a-cam", "Canon PowerShot A70", 5);
    dialog.SendMessage(WM_TIMER, 1);
    EXPECT_EQ(c.cameras()->count(), 2);
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "Canon PowerShot S45");
    EXPECT_EQ(c.text(IDC_IMAGES), "3");

    // Unplugging the selected camera resets the fields without a message, even though another
    // camera is still attached.
    bus_.RemoveCamera("b-cam");
    dialog.SendMessage(WM_TIMER, 1);
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "(No cameras found)");
    c.Expect(DialogState::NoCamera);
    EXPECT_EQ(c.text(IDC_IMAGES), "");
    EXPECT_EQ(responder_.messages.size(), 0u) << "an unplugged camera needs no message";

    // The next poll searches again and selects the camera that is still attached.
    dialog.SendMessage(WM_TIMER, 1);  // the search takes over and finds the other camera
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "Canon PowerShot A70");
    EXPECT_EQ(c.text(IDC_IMAGES), "5");
  });
  // Only the message of the camera found by the search is shown.
  EXPECT_EQ(responder_.Texts(), std::vector<std::string>{kCameraDetectedText});
}

TEST_F(PixferryDialogTest, ShiftF10AndTheMenuKeyOpenTheWindowMenuAndReachAbout) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  const std::pair<Qt::Key, Qt::KeyboardModifier> keys[] = {{Qt::Key_F10, Qt::ShiftModifier},
                                                           {Qt::Key_Menu, Qt::NoModifier}};
  // Both keys are pressed on the focused Transfer button, and each must open the window menu.
  for (const auto& [key, modifier] : keys) {
    SCOPED_TRACE(QKeySequence(key | modifier).toString().toStdString());
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) {
      QTimer pick;
      // The menu holds the event loop while it is open, so the choice of About comes from a timer.
      ChooseInWindowMenuOnceOpen(pick, "&About");
      QTest::keyClick(c.button(IDC_TRANSFER), key, modifier);  // the focused control
      ASSERT_NE(CSplashWindow::Current(), nullptr) << "About did not open";
      CSplashWindow::Current()->HidePopup();
    });
  }
}

TEST_F(PixferryDialogTest, TransferWithFailedPicturesSaysHowMany) {
  // B's data fails and C does not open: one picture is copied and two fail.
  bus_.AddCamera("cam", R"({"name": "Canon PowerShot S45", "volumes": [{"total": 4096000,
      "free": 1024000, "items": [{"path": "A.JPG"}, {"path": "B.JPG", "data_fails": true},
      {"path": "C.JPG", "open_fails": true}]}]})");
  for (const char* file : {"A.JPG", "B.JPG", "C.JPG"})
    bus_.AddFile("cam", file, PictureBytes(5000));
  TempDir pictures;
  CPixferryDlg dialog;
  std::vector<int> barsAtMessage;
  responder_.onMessage = [&](const MessageBoxRequest&) {
    Controls c(dialog);
    barsAtMessage = {c.bar(IDC_PROGRESS_IMAGES), c.bar(IDC_PROGRESS_IMAGE)};
  };
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    c.click(IDC_TRANSFER);
  });
  ASSERT_EQ(responder_.messages.size(), 1u);
  EXPECT_EQ(responder_.messages[0].text,
            "1 image was copied to the folder '" + pictures.folder() +
                "'.\n2 images could not be copied, most often because a file on the camera "
                "could not be read.");
  ASSERT_EQ(barsAtMessage.size(), 2u);
  // 1 of 3 pictures gives 33 on the bar, the fraction rounded down.
  EXPECT_EQ(barsAtMessage[0], 33) << "one of three pictures is in the folder";
  EXPECT_EQ(responder_.messages[0].type, MB_OK | MB_ICONWARNING);
  EXPECT_TRUE(fs::exists(pictures / "A.JPG"));
  // A picture whose data failed leaves no file behind.
  EXPECT_FALSE(fs::exists(pictures / "B.JPG"));
}

TEST_F(PixferryDialogTest, TheClosingMessageOffersToOpenTheFolderOnlyWhenSomethingWasCopied) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  TempDir pictures;
  CPixferryDlg dialog;
  // The responder presses the extra button whenever a box offers one.
  responder_.chooseExtraButton = true;
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    c.click(IDC_TRANSFER);  // copies both, then Open Folder
    // The second transfer finds both pictures already in the folder, copies nothing and offers no
    // Open Folder.
    c.click(IDC_TRANSFER);  // both are there already
    c.Expect(DialogState::Ready);
  });
  ASSERT_EQ(responder_.messages.size(), 2u);
  EXPECT_EQ(responder_.messages[0].extraButton, "&Open Folder");
  EXPECT_EQ(responder_.messages[1].extraButton, "");
  // Open Folder is pressed once and opens the destination folder.
  EXPECT_EQ(responder_.openedFolders, std::vector<std::string>{pictures.folder()});
}

TEST_F(PixferryDialogTest, CameraUnpluggedBeforeTransferResetsAndKeepsBrowseDisabled) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  TempDir pictures;
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    // The camera is unplugged before Transfer is clicked, so the transfer finds it gone and resets
    // the dialog.
    bus_.RemoveCamera("cam");
    c.click(IDC_TRANSFER);
    EXPECT_EQ(c.cameras()->currentText().toStdString(), "(No cameras found)");
    EXPECT_EQ(c.cameras()->count(), 1);
    c.Expect(DialogState::CameraLost);
    // The folder box keeps its text, so a new transfer goes to the same folder.
    EXPECT_EQ(c.text(IDC_FOLDER), pictures.folder()) << "the folder box keeps its text";

    // The poll takes over and finds the camera again.
    AddCamera("cam", "Canon PowerShot S45", 2);
    dialog.SendMessage(WM_TIMER, 1);
    // The poll's next run finds the camera again and the dialog goes to its found-again state.
    c.Expect(DialogState::CameraFoundAgain);
  });
  ASSERT_GE(responder_.messages.size(), 1u);
  EXPECT_EQ(responder_.messages[0].text, kCameraGoneText);
  EXPECT_EQ(responder_.messages[0].type, MB_OK | MB_ICONWARNING);
}

// No leaves all three pictures on the camera; Yes erases them, recounts to 0 and the dialog shows
// it has no pictures.
TEST_F(PixferryDialogTest, EraseAskedFirstAndRecountsAfterYes) {
  const fs::path camera = AddCamera("cam", "Canon PowerShot S45", 3);
  const fs::path folder = camera / "CF/DCIM/100CANON";
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    responder_.yesNoAnswer = IDNO;
    c.click(IDC_ERASE);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    EXPECT_EQ(c.text(IDC_IMAGES), "3");
    c.Expect(DialogState::Ready);

    responder_.yesNoAnswer = IDYES;
    c.click(IDC_ERASE);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(c.text(IDC_IMAGES), "0");
    c.Expect(DialogState::NoPictures);
  });
  // Without a stored folder the box holds the Pictures folder, where none of them are.
  const std::string question = std::string(kConfirmEraseText) +
                               "\n3 of the 3 images are not in the folder '" + std::getenv("HOME") +
                               "/Pictures/'.";
  ASSERT_EQ(responder_.Texts(), (std::vector<std::string>{
                                    question, question, "3 images were erased from the camera."}));
  // MB_DEFBUTTON2 makes No the default button of the erase question.
  EXPECT_EQ(responder_.messages[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(responder_.messages[2].type, MB_OK | MB_ICONINFORMATION);
}

TEST_F(PixferryDialogTest, EraseDefaultsToNoAndCountsThePicturesNotInTheFolder) {
  const fs::path camera = AddCamera("cam", "Canon PowerShot S45", 3);
  TempDir pictures;
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    c.click(IDC_TRANSFER);
    // After the three pictures are copied, a fourth is added to the camera: 1 of 4 is not in the
    // folder.
    bus_.AddFile("cam", "CF/DCIM/100CANON/IMG_0004.JPG", PictureBytes(100, 4));
    c.click(IDC_ERASE);  // answered No
    // A fifth makes it 2 of 5; the last question repeats that count before the erase.
    bus_.AddFile("cam", "CF/DCIM/100CANON/IMG_0005.JPG", PictureBytes(100, 5));
    c.click(IDC_ERASE);  // answered No
    responder_.yesNoAnswer = IDYES;
    c.click(IDC_ERASE);
  });
  // The first of the five messages is the result of the transfer.
  ASSERT_EQ(responder_.messages.size(), 5u);
  const std::string question = std::string(kConfirmEraseText) +
                               "\n2 of the 5 images are not in the folder '" + pictures.folder() +
                               "'.";
  EXPECT_EQ(responder_.messages[1].text, std::string(kConfirmEraseText) +
                                             "\n1 of the 4 images is not in the folder '" +
                                             pictures.folder() + "'.");
  EXPECT_EQ(responder_.messages[1].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  EXPECT_EQ(responder_.messages[2].text, question);
  EXPECT_EQ(responder_.messages[3].text, question);
  EXPECT_EQ(responder_.messages[4].text, "5 images were erased from the camera.");
  EXPECT_TRUE(fs::is_empty(camera / "CF/DCIM/100CANON"));
}

// Before it asks, erase reads the copies back with every state control disabled, and a copy whose
// bytes differ from the camera's counts as not in the folder.
TEST_F(PixferryDialogTest, EraseReadsTheCopiesBackWithTheCommandsDisabledAndCountsAChangedOne) {
  AddCamera("cam", "Canon PowerShot S45", 3);
  TempDir pictures;
  CPixferryDlg dialog;
  std::vector<bool> enabledWhileReading;
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    c.click(IDC_TRANSFER);
    // A copy damaged on the disk, its size and time as they were.
    const fs::path copy = pictures / "IMG_0002.JPG";
    const auto time = fs::last_write_time(copy);
    {
      std::fstream damaged(copy, std::ios::in | std::ios::out | std::ios::binary);
      // Overwrites one byte in place, so the size stays the same.
      damaged.put('\x5A');
    }
    // The time is restored as well, so only reading the bytes back shows the change.
    fs::last_write_time(copy, time);

    // The timer fires in the events dispatched while the copies are read, and records each
    // control's state.
    QTimer probe;  // fires in the window events the check dispatches
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      for (const StateControl& control : kStateControls)
        enabledWhileReading.push_back(c.enabled(control.id));
    });
    probe.start(0);
    c.click(IDC_ERASE);  // answered No
    c.Expect(DialogState::Ready);
    EXPECT_EQ(c.bar(IDC_PROGRESS_IMAGES), 0);
  });
  // Every state control is disabled while the copies are read.
  EXPECT_EQ(enabledWhileReading, std::vector<bool>(std::size(kStateControls), false));
  ASSERT_EQ(responder_.messages.size(), 2u);
  EXPECT_NE(responder_.messages[1].text.find("\n1 of the 3 images"), std::string::npos)
      << responder_.messages[1].text;
  // Erase answered No leaves all three copies in the folder.
  EXPECT_EQ(FilesIn(pictures.path()).size(), 3u);
}

TEST_F(PixferryDialogTest, TooLittleRoomWarnsWithTheFiguresAndADiskFullPictureIsNamed) {
  AddCamera("cam", "Canon PowerShot S45", 1);
  // A sparse picture larger than any disk here: it cannot fit, and costs no room on the camera.
  const fs::path huge = bus_.AddFile("cam", "CF/DCIM/100CANON/IMG_0002.JPG", "");
  // 8 << 40 bytes is 8 TiB, which the warning shows as 8192.0 GB (8 × 1024); the small first
  // picture does not change the rounded figure.
  fs::resize_file(huge, std::uint64_t{8} << 40);
  TempDir pictures;
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    // The room warning is answered No here, so nothing is copied.
    c.click(IDC_TRANSFER);  // answered No: nothing happens
    EXPECT_TRUE(fs::is_empty(pictures.path()));
    responder_.yesNoAnswer = IDYES;
    c.click(IDC_TRANSFER);
  });
  // The warning answered No, the same warning answered Yes, then the result.
  ASSERT_EQ(responder_.messages.size(), 3u);
  const std::string& warning = responder_.messages[0].text;
  EXPECT_EQ(warning.rfind("The folder '" + pictures.folder() + "' has ", 0), 0u) << warning;
  EXPECT_NE(warning.find(" free, but the 2 images that are not in it yet need 8192.0 GB."),
            std::string::npos)
      << warning;
  EXPECT_EQ(responder_.messages[0].type, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  EXPECT_EQ(responder_.messages[2].text,
            "1 image was copied to the folder '" + pictures.folder() +
                "'.\n1 image could not be copied, because the disk is full.");
  EXPECT_EQ(responder_.messages[2].type, MB_OK | MB_ICONWARNING);
  EXPECT_TRUE(fs::exists(pictures / "IMG_0001.JPG"));
  EXPECT_EQ(std::distance(fs::directory_iterator(pictures.path()), fs::directory_iterator()), 1);
}

// Memory figures the dialog cannot use end the program after one warning.
TEST_F(PixferryDialogTest, UnreadableMemoryWarnsAndEndsTheProgram) {
  struct Case {
    const char* what;
    long long total;
    long long free;
  };
  for (const Case& memory : {Case{"less total than free", 1024000, 2048000},
                             Case{"more KB than an int holds", 3000000000000LL, 1024}}) {
    SCOPED_TRACE(memory.what);
    // Clears a quit posted by the case before, so the check below sees only this case's.
    ClearPostedQuit();
    responder_.messages.clear();
    bus_.RemoveCamera("cam");
    AddCamera("cam", "Canon PowerShot S45", 2, memory.total, memory.free);
    CPixferryDlg dialog;
    bool loopRan = false;
    // Run returns -1 and the callback never runs: the dialog ends before its loop, after posting a
    // quit with code 0.
    const INT_PTR result = Run(dialog, [&](Controls&) { loopRan = true; });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(loopRan);
    int code = -1;
    EXPECT_TRUE(IsQuitPosted(&code));
    EXPECT_EQ(code, 0);
    ASSERT_EQ(responder_.Texts(), std::vector<std::string>{kMemoryText});
    EXPECT_EQ(responder_.messages[0].type, MB_OK | MB_ICONWARNING);
  }
}

// The folder and the option are stored as soon as they change, as the checks inside the run show,
// and the next start shows both.
TEST_F(PixferryDialogTest, FolderAndOptionAreStoredAsSoonAsTheyChange) {
  InstallSettingsKey();
  TempDir chosen;
  responder_.folderAnswer = chosen.folder();
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    DismissSplash();
    c.click(IDC_BROWSE);
    EXPECT_EQ(c.text(IDC_FOLDER), chosen.folder());
    EXPECT_EQ(StoredFolder(), chosen.folder());
    c.click(IDC_AUTO_ROTATE);
    EXPECT_EQ(StoredOption(), 1);
  });
  EXPECT_EQ(StoredOption(), 1);

  // The next start shows both; Browse starts in the stored folder.
  CPixferryDlg again;
  Run(again, [&](Controls& c) {
    DismissSplash();
    EXPECT_EQ(c.text(IDC_FOLDER), chosen.folder());
    EXPECT_TRUE(c.Get<QCheckBox>(IDC_AUTO_ROTATE)->isChecked());
    responder_.folderAnswer.reset();
    // A cancelled Browse changes neither the folder shown nor the stored folder.
    c.click(IDC_BROWSE);  // cancelled: nothing changes
    EXPECT_EQ(c.text(IDC_FOLDER), chosen.folder());
    c.click(IDC_AUTO_ROTATE);
    EXPECT_EQ(StoredOption(), 0);
  });
  ASSERT_EQ(responder_.folderRequests.size(), 2u);
  // The second Browse starts in the folder stored by the first run.
  EXPECT_EQ(responder_.folderRequests[1].initialFolder, chosen.folder());
  EXPECT_EQ(StoredOption(), 0);
}

TEST_F(PixferryDialogTest, TheOptionStaysAcrossUnplugAndReplug) {
  // The option must stay checked across unplug and replug whether or not the settings key exists.
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "with the settings key" : "without the settings key");
    if (installed) InstallSettingsKey();
    AddCamera("cam", "Canon PowerShot S45", 2);
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) {
      const auto checked = [&] { return c.Get<QCheckBox>(IDC_AUTO_ROTATE)->isChecked(); };
      c.click(IDC_AUTO_ROTATE);
      bus_.RemoveCamera("cam");
      dialog.SendMessage(WM_TIMER, 1);  // unplugged: the camera's fields are reset
      c.Expect(DialogState::NoCamera);
      EXPECT_TRUE(checked());
      AddCamera("cam", "Canon PowerShot S45", 2);
      dialog.SendMessage(WM_TIMER, 1);
      c.Expect(DialogState::Ready);
      EXPECT_TRUE(checked());
    });
    bus_.RemoveCamera("cam");
  }
}

/// Once the Preferences dialog is up (checked every few milliseconds), chooses the list's
/// entry `entry` and presses `button` (IDOK or IDCANCEL); `shown` gets the entries listed and
/// the one selected when it came up.
void AnswerPreferencesOnceOpen(QTimer& timer, int entry, int button,
                               std::vector<std::string>& shown, int& selected) {
  // Checks every 5 ms until the active modal dialog has both the list and the button, then stops,
  // so it acts only once.
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&timer, entry, button, &shown, &selected] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    QComboBox* list = nullptr;
    QPushButton* pressed = nullptr;
    for (QWidget* child : modal->findChildren<QWidget*>()) {
      // The dialog's controls carry their ids in the qbCtrlId property.
      const int id = child->property("qbCtrlId").toInt();
      if (id == IDC_SUBFOLDERS) list = qobject_cast<QComboBox*>(child);
      if (id == button) pressed = qobject_cast<QPushButton*>(child);
    }
    if (list == nullptr || pressed == nullptr) return;
    timer.stop();
    for (int i = 0; i < list->count(); ++i) shown.push_back(list->itemText(i).toStdString());
    selected = list->currentIndex();
    // The entry is set before the button is pressed, so OK stores it.
    list->setCurrentIndex(entry);
    QTest::mouseClick(pressed, Qt::LeftButton);
  });
  timer.start();
}

std::string StoredLayout() {
  char layout[QB_MAX_PATH] = {};
  CQbRegistry::GetValueString("HKEY_CURRENT_USER", kSettingsKey, "Subfolders", layout);
  return layout;
}

/// Chooses entry `entry` of Preferences with OK, through the window menu and the Menu key.
void ChoosePreferences(Controls& c, int entry) {
  std::vector<std::string> shown;
  int selected = -1;
  QTimer menu, answer;
  ChooseInWindowMenuOnceOpen(menu, "&Preferences...");
  AnswerPreferencesOnceOpen(answer, entry, IDOK, shown, selected);
  // The Menu key opens the window menu; the menu timer picks Preferences and the answer timer then
  // answers the dialog.
  QTest::keyClick(c.button(IDC_TRANSFER), Qt::Key_Menu);
  ASSERT_FALSE(shown.empty()) << "Preferences did not come up";
}

// When another program holds the settings at start, the dialog warns, shows the defaults, keeps
// trying in the background and never writes over what is stored.
TEST_F(PixferryDialogTest, SettingsHeldByAnotherProgramAtStartAreNeverWrittenOver) {
  InstallSettingsKey();
  TempDir stored, chosen;
  ASSERT_TRUE(CQbRegistry::SetValueString("HKEY_CURRENT_USER", kSettingsKey, "ImageDirectory",
                                          stored.folder().c_str()));
  ASSERT_TRUE(CQbRegistry::SetValueInt("HKEY_CURRENT_USER", kSettingsKey, "ImageAutoRotate", 1));
  ASSERT_TRUE(CQbRegistry::SetValueString("HKEY_CURRENT_USER", kSettingsKey, "Subfolders", "day"));
  const std::string pictures = std::string(std::getenv("HOME")) + "/Pictures/";
  const std::string unreadable =
      "Pixferry could not read its settings: the settings store is busy (another program holds "
      "it).\nUntil it can, the window shows the pictures folder and your stored settings stay as "
      "they are; Pixferry keeps trying.";

  {  // Free again before Close, but not yet read: the defaults shown are not stored.
    StoreHolder holder(config_.dir().path() / "quillbox/registry.db");
    ASSERT_TRUE(holder.Held());
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) {
      DismissSplash();
      EXPECT_EQ(c.text(IDC_FOLDER), pictures);
      EXPECT_FALSE(c.Get<QCheckBox>(IDC_AUTO_ROTATE)->isChecked());
      // Entry 3 chosen before the store was read; after Close the stored values, "day" among them,
      // must be unchanged.
      ChoosePreferences(c, 3);
      holder.Release();
    });
    ASSERT_EQ(responder_.Texts(), (std::vector<std::string>{kNoCameraText, unreadable}));
    EXPECT_EQ(responder_.messages[1].type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(StoredFolder(), stored.folder());
    EXPECT_EQ(StoredOption(), 1);
    EXPECT_EQ(StoredLayout(), "day");
  }

  {  // Read in the background once free: the folder chosen meanwhile is stored, the stored
     // option shown.
    StoreHolder holder(config_.dir().path() / "quillbox/registry.db");
    // In this block Browse picks a folder while the store is still held.
    responder_.folderAnswer = chosen.folder();
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) {
      DismissSplash();
      c.click(IDC_BROWSE);
      ChoosePreferences(c, 3);
      holder.Release();
      QCheckBox* option = c.Get<QCheckBox>(IDC_AUTO_ROTATE);
      // Up to 1000 polls, 10 ms apart, until the background read has shown the stored option.
      for (int tries = 0; tries < 1000 && !option->isChecked(); ++tries) {
        dialog.SendMessage(WM_TIMER, 1);
        QTest::qWait(10);
      }
      EXPECT_TRUE(option->isChecked());
      EXPECT_EQ(c.text(IDC_FOLDER), chosen.folder());
      // Once the store is read, the folder and the layout chosen meanwhile are stored; entry 3 is
      // stored as "year/month".
      EXPECT_EQ(StoredFolder(), chosen.folder());
      EXPECT_EQ(StoredLayout(), "year/month");
    });
    EXPECT_EQ(StoredOption(), 1);
  }
}

TEST_F(PixferryDialogTest, StoredFolderWithoutSeparatorGetsOne) {
  InstallSettingsKey();
  TempDir chosen;
  // QB_MAX_PATH - 2 leaves room for the added "/" and the final zero byte: N - 2 characters, plus
  // "/" is N - 1, plus the zero byte is N.
  const std::string longest(QB_MAX_PATH - 2, 'x');  // the longest text the store gives
  for (const std::string& stored : {chosen.path().string(), longest}) {
    SCOPED_TRACE(stored.size());
    ASSERT_TRUE(CQbRegistry::SetValueString("HKEY_CURRENT_USER", kSettingsKey, "ImageDirectory",
                                            stored.c_str()));
    CPixferryDlg dialog;
    Run(dialog, [&](Controls& c) { EXPECT_EQ(c.text(IDC_FOLDER), stored + "/"); });
  }
}

// Without the settings key nothing is stored, so the next start shows the defaults again.
TEST_F(PixferryDialogTest, NothingIsStoredWithoutTheSettingsKey) {
  TempDir chosen;
  responder_.folderAnswer = chosen.folder();
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    DismissSplash();
    c.click(IDC_BROWSE);
    EXPECT_EQ(c.text(IDC_FOLDER), chosen.folder());
    c.click(IDC_AUTO_ROTATE);
  });
  EXPECT_FALSE(CQbAppSettings::IsAppInstalled("Pixferry"));
  CPixferryDlg again;
  Run(again, [&](Controls& c) {
    // Without a user-dirs file the desktop's pictures folder is ~/Pictures.
    EXPECT_EQ(c.text(IDC_FOLDER), std::string(std::getenv("HOME")) + "/Pictures/");
    EXPECT_FALSE(c.Get<QCheckBox>(IDC_AUTO_ROTATE)->isChecked());
  });
}

TEST_F(PixferryDialogTest, AfterInstallTheFirstRunStartsInPicturesAndRemembersTheChoice) {
  // What the package's install step does; this user's store does not exist yet.
  ScopedDefaultUserStore machine;
  // Runs the registry tool as the package's install step does, adding the key for the default
  // user; this user's store is made from it on first use.
  ASSERT_EQ(std::system((std::string(QBREG_PATH) +
                         " add 'HKCU\\Software\\Orvelle\\Pixferry' --default-user")
                            .c_str()),
            0);
  TempDir pictures, chosen;
  config_.dir().write("user-dirs.dirs", "XDG_PICTURES_DIR=\"" + pictures.path().string() + "\"\n");
  responder_.folderAnswer = chosen.folder();
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    DismissSplash();
    // The first run shows the folder named in user-dirs.dirs, and Browse starts there.
    EXPECT_EQ(c.text(IDC_FOLDER), pictures.folder());
    c.click(IDC_BROWSE);
  });
  ASSERT_EQ(responder_.folderRequests.size(), 1u);
  EXPECT_EQ(responder_.folderRequests[0].initialFolder, pictures.folder());

  CPixferryDlg again;
  // The choice is stored, so the next run shows it.
  Run(again, [&](Controls& c) { EXPECT_EQ(c.text(IDC_FOLDER), chosen.folder()); });
}

TEST_F(PixferryDialogTest, SystemMenuEndsWithMinimizeSeparatorPreferencesAndAbout) {
  CPixferryDlg dialog;
  Run(dialog, [&](Controls&) {
    CMenu* menu = dialog.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = menu->GetMenuItemCount();
    ASSERT_GE(count, 5);
    // The last four entries are Minimize, a separator (id 0, no text), Preferences and About.
    EXPECT_EQ(menu->GetMenuItemID(count - 4), SC_MINIMIZE);
    EXPECT_EQ(menu->GetMenuString(count - 4, MF_BYPOSITION), "Minimize");
    EXPECT_EQ(menu->GetMenuItemID(count - 3), 0u);
    EXPECT_EQ(menu->GetMenuString(count - 3, MF_BYPOSITION), "");
    EXPECT_EQ(menu->GetMenuItemID(count - 2), IDM_PREFERENCES);
    EXPECT_EQ(menu->GetMenuString(count - 2, MF_BYPOSITION), "&Preferences...");
    EXPECT_EQ(menu->GetMenuItemID(count - 1), IDM_ABOUTBOX);
    EXPECT_EQ(menu->GetMenuString(count - 1, MF_BYPOSITION), "&About");
    EXPECT_TRUE(dialog.GetStyle() & WS_MINIMIZEBOX);
    EXPECT_FALSE(dialog.m_hWnd->windowIcon().isNull());

    dialog.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    // Minimize from the system menu takes effect, since the window has a minimize box.
    EXPECT_TRUE(dialog.IsIconic());
  });
}

/// Checks that each control of `dialog` (made from `dialogTemplate`) sits where the template
/// puts it and that every text fits its control on one line, the entries of a list too.
void ExpectLaidOutAsTheTemplateSays(CDialog& dialog, const DialogTemplate& dialogTemplate) {
  // Dialog units are mapped to pixels with the dialog's base units; the window's size must match
  // the template's.
  const DialogBaseUnits units = dialog.GetBaseUnits();
  EXPECT_EQ(dialog.m_hWnd->size(),
            MapDialogUnits(units, 0, 0, dialogTemplate.cx, dialogTemplate.cy).size());
  QList<QWidget*> children;
  // Direct children only, leaving out top-level windows such as the splash.
  for (QWidget* child : dialog.m_hWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow()) children.push_back(child);  // not the splash
  ASSERT_EQ(children.size(), dialogTemplate.itemCount);
  const QFontMetrics metrics(dialog.m_hWnd->font());
  for (int i = 0; i < dialogTemplate.itemCount; ++i) {
    const DialogItemTemplate& item = dialogTemplate.items[i];
    SCOPED_TRACE(std::string(item.text) + " #" + std::to_string(item.id));
    QWidget* control = children[i];  // creation order is the template's (and tab) order
    EXPECT_EQ(control->property("qbCtrlId").toInt(), item.id);
    const QRect rect = MapDialogUnits(units, item.x, item.y, item.cx, item.cy);
    EXPECT_EQ(control->pos(), rect.topLeft());
    auto* label = qobject_cast<QLabel*>(control);
    const bool icon = label != nullptr && !label->pixmap().isNull();
    auto* list = qobject_cast<QComboBox*>(control);
    // Lists and labels with an icon may size themselves, so only the other controls are compared
    // exactly.
    if (list == nullptr && !icon) {
      EXPECT_EQ(control->size(), rect.size());
    }
    EXPECT_TRUE(control->isVisible());
    // Nothing clipped: every text fits its control on one line.
    const QString text = QString::fromUtf8(item.text).remove('&');
    int room = rect.width();
    // Check boxes lose 20 pixels to the check mark and buttons 8 to their margins before the text
    // is measured.
    if (qobject_cast<QCheckBox*>(control) != nullptr) room -= 20;  // the check mark
    if (qobject_cast<QPushButton*>(control) != nullptr) room -= 8;
    EXPECT_LE(metrics.horizontalAdvance(text), room);
    if (label != nullptr && !text.isEmpty()) {
      EXPECT_LE(metrics.height(), rect.height());
    }
    for (int entry = 0; list != nullptr && entry < list->count(); ++entry) {
      SCOPED_TRACE(list->itemText(entry).toStdString());
      // 24 pixels are kept for the list's arrow.
      EXPECT_LE(metrics.horizontalAdvance(list->itemText(entry)), rect.width() - 24)
          << "the entry and the list's arrow";
    }
  }
}

TEST_F(PixferryDialogTest, TemplateControlsSitWhereTheTemplatePutsThemAndTextsFit) {
  CPixferryDlg dialog;
  Run(dialog, [&](Controls&) {
    ExpectLaidOutAsTheTemplateSays(dialog, PixferryDialogTemplate());
    EXPECT_TRUE(qobject_cast<QPushButton*>(::GetDlgItem(dialog.m_hWnd, IDOK))->isDefault());
    EXPECT_TRUE(qobject_cast<QLineEdit*>(::GetDlgItem(dialog.m_hWnd, IDC_FOLDER))->isReadOnly());
  });

  // The Preferences dialog, with the longest example dates its list can show.
  CPreferencesDlg preferences(Subfolders::kYearDay);
  QTimer check;
  check.setSingleShot(true);
  QObject::connect(&check, &QTimer::timeout, [&] {
    ExpectLaidOutAsTheTemplateSays(preferences, PreferencesDialogTemplate());
    EXPECT_TRUE(qobject_cast<QPushButton*>(::GetDlgItem(preferences.m_hWnd, IDOK))->isDefault());
    preferences.EndDialog(IDCANCEL);
  });
  check.start(0);
  // DoModal holds the event loop, so the check runs from the timer and ends the dialog with
  // IDCANCEL.
  EXPECT_EQ(preferences.DoModal(), IDCANCEL);
}

TEST_F(PixferryDialogTest, PreferencesFromTheWindowMenuStoreFoldersByDateOnOkOnly) {
  InstallSettingsKey();
  // An unknown stored value, read as no folders by date, so the list comes up on entry 0.
  ASSERT_TRUE(
      CQbRegistry::SetValueString("HKEY_CURRENT_USER", kSettingsKey, "Subfolders", "by weekday"));
  AddCamera("cam", "Canon PowerShot S45", 3);
  TempDir pictures;
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    // Cancel keeps what is stored, an unknown value that reads as no folders by date.
    std::vector<std::string> shown;
    int selected = -1;
    QTimer menu, answer;
    ChooseInWindowMenuOnceOpen(menu, "&Preferences...");
    AnswerPreferencesOnceOpen(answer, 1, IDCANCEL, shown, selected);
    QTest::keyClick(c.button(IDC_TRANSFER), Qt::Key_Menu);
    ASSERT_EQ(shown.size(), 4u) << "the dialog did not come up";
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(shown[0], "No folders by date: all in the folder itself");
    // Entry 1 is year then day, with an example date that starts with "20".
    EXPECT_EQ(shown[1].rfind("Year, then day (20", 0), 0u) << shown[1];
    EXPECT_EQ(StoredLayout(), "by weekday");

    // OK stores the choice, and the next transfer sorts by it.
    shown.clear();
    QTimer menuAgain, answerAgain;
    ChooseInWindowMenuOnceOpen(menuAgain, "&Preferences...");
    AnswerPreferencesOnceOpen(answerAgain, 1, IDOK, shown, selected);
    // Shift+F10 this time, the other way to open the window menu.
    QTest::keyClick(c.button(IDC_TRANSFER), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(StoredLayout(), "year/day");
    c.click(IDC_TRANSFER);
  });
  ASSERT_FALSE(responder_.messages.empty());
  EXPECT_EQ(responder_.messages.back().text, "The images are transferred to the folder '" +
                                                 pictures.folder() +
                                                 "'.\n3 images were copied into 1 folder by date.");
  const std::vector<std::string> years = FilesIn(pictures.path());
  ASSERT_EQ(years.size(), 1u);
  // One year folder holding one day folder.
  EXPECT_EQ(FilesIn(pictures / years[0]).size(), 1u) << "one day's folder";

  // The next start takes the stored choice.
  std::vector<std::string> shown;
  int selected = -1;
  CPixferryDlg again;
  Run(again, [&](Controls& c) {
    QTimer menu, answer;
    ChooseInWindowMenuOnceOpen(menu, "&Preferences...");
    AnswerPreferencesOnceOpen(answer, 0, IDCANCEL, shown, selected);
    QTest::keyClick(c.button(IDC_TRANSFER), Qt::Key_Menu);
  });
  // The next start comes up on entry 1, the stored choice.
  EXPECT_EQ(selected, 1);
}

}  // namespace
