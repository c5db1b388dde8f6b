/*
 * Drives the application's splash and About popup through the main dialog, checking where it
 * appears, how long it stays, what closes it and what it draws. The helpers count any visible
 * frameless top-level widget as a popup. They tell the timed startup splash from the untimed About
 * window by whether the popup owns an active timer. PopupWatcher filters every application event
 * and records each frameless window's Show, with whether the dialog was visible at that moment;
 * that is how the tests prove the splash comes before the dialog. Most tests open About through
 * ShowAbout and read the popup back through CSplashWindow::Current(), which is null whenever no
 * popup is up.
 */
#include "DialogFixture.h"

#include "ui/Bitmap.h"
#include "ui/DC.h"
#include "ui/Resources.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QWindow>

namespace {

// The size every popup is expected to take; the size and centring checks below use it.
constexpr int kBitmapWidth = 520;
constexpr int kBitmapHeight = 320;

// Any visible frameless top-level widget counts, so windows other than the splash would show up
// too; an empty vector means nothing of that kind is on screen.
std::vector<QWidget*> VisiblePopups() {
  std::vector<QWidget*> popups;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->windowFlags().testFlag(Qt::FramelessWindowHint))
      popups.push_back(widget);
  return popups;
}

// Returns the first active timer among the widget's QTimer descendants (findChildren searches
// recursively by default), or nullptr; this tells the timed splash from the untimed About window.
QTimer* ActiveTimer(QWidget* widget) {
  for (QTimer* timer : widget->findChildren<QTimer*>())
    if (timer->isActive()) return timer;
  return nullptr;
}

/// Notes every popup that appears and whether the dialog was on screen then.
class PopupWatcher : public QObject {
public:
  // Installed on the application object, the filter sees Show events of every widget, also of
  // popups created later; the destructor removes it again.
  explicit PopupWatcher(CWnd& dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
  ~PopupWatcher() override { qApp->removeEventFilter(this); }
  struct Shown {
    QRect geometry;
    bool dialogVisible;
  };
  // One record per Show of a frameless window, in order, so a count of one means exactly one such
  // Show happened.
  std::vector<Shown> shown;

protected:
  // Returning false lets every event go on to its target unchanged; IsWindowVisible gives a BOOL,
  // hence the comparison with FALSE.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow() &&
        widget->windowFlags().testFlag(Qt::FramelessWindowHint))
      shown.push_back({widget->geometry(), dialog_.IsWindowVisible() != FALSE});
    return false;
  }

private:
  // Read at each recorded Show, so the dialog must outlive the watcher; each test declares the
  // watcher after the dialog, so it is destroyed first.
  CWnd& dialog_;
};

class SplashWindowTest : public PixferryDialogTest {
protected:
  // Returns the popup's window, or nullptr when no popup is up after the About command, so a
  // refused About shows as nullptr.
  static HWND ShowAbout(CPixferryDlg& dialog) {
    dialog.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX);
    return CSplashWindow::Current() != nullptr ? CSplashWindow::Current()->m_hWnd : nullptr;
  }
};

// Worked example of the expected geometry: an available area of 1920 by 1040 at the origin gives
// left (1920 - 520) / 2 = 700 and top (1040 - 320) / 2 = 360, integer division dropping any odd
// half pixel.
TEST_F(SplashWindowTest, StartupSplashIsCentredOnTheScreenAndEndsByItsTimer) {
  CPixferryDlg dialog;
  PopupWatcher watcher(dialog);
  Run(dialog, [&](Controls&) {
    ASSERT_NE(CSplashWindow::Current(), nullptr) << "without a camera the splash stays up";
    QWidget* splash = CSplashWindow::Current()->m_hWnd;
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(splash->geometry(),
              QRect(work.left() + (work.width() - kBitmapWidth) / 2,
                    work.top() + (work.height() - kBitmapHeight) / 2, kBitmapWidth, kBitmapHeight));
    QTimer* timer = ActiveTimer(splash);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 5000);

    CSplashWindow::Current()->SendMessage(WM_TIMER, 1);  // its time is up
    // Delivering the timer message directly ends the splash without waiting out the 5000 ms; no
    // popup is left and the dialog stays shown.
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
    EXPECT_TRUE(VisiblePopups().empty());
    EXPECT_TRUE(dialog.IsWindowVisible());
  });
  // Exactly one popup was shown during the whole run, while the dialog was still hidden.
  ASSERT_EQ(watcher.shown.size(), 1u);
  EXPECT_FALSE(watcher.shown[0].dialogVisible);
}

// With a camera the splash still appears, at the bitmap's size and before the dialog, but it is
// gone by the time the callback runs.
TEST_F(SplashWindowTest, WithCameraTheSplashIsGoneBeforeTheDialogShows) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  CPixferryDlg dialog;
  PopupWatcher watcher(dialog);
  Run(dialog, [&](Controls&) {
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
    EXPECT_TRUE(VisiblePopups().empty());
  });
  ASSERT_EQ(watcher.shown.size(), 1u);
  EXPECT_EQ(watcher.shown[0].geometry.size(), QSize(kBitmapWidth, kBitmapHeight));
  EXPECT_FALSE(watcher.shown[0].dialogVisible);
}

TEST_F(SplashWindowTest, AboutOpensFromTheSystemMenuCentredOverTheDialog) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls&) {
    // Pick "&About" in the window's context menu, which stands for its system menu.
    QTimer pick;
    ChooseInWindowMenuOnceOpen(pick, "&About");
    // sendEvent delivers the request synchronously, with the screen position matching local point
    // (5, 5), so the About popup can be checked as soon as it returns.
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5),
                              dialog.m_hWnd->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(dialog.m_hWnd, &request);

    ASSERT_NE(CSplashWindow::Current(), nullptr);
    QWidget* about = CSplashWindow::Current()->m_hWnd;
    EXPECT_EQ(about->size(), QSize(kBitmapWidth, kBitmapHeight));
    // The centres may differ by one pixel in Manhattan length, which allows for halving odd sizes.
    EXPECT_LE(
        (about->geometry().center() - dialog.m_hWnd->frameGeometry().center()).manhattanLength(),
        1);
    EXPECT_EQ(ActiveTimer(about), nullptr) << "the About window has no time limit";
  });
}

TEST_F(SplashWindowTest, ClickClosesTheAboutWindowAndDoesNothingElse) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  // Browse asks the responder for a folder and each request lands in responder_.folderRequests; an
  // empty list after a click shows the click only closed the popup.
  TempDir chosen;
  responder_.folderAnswer = chosen.folder();
  CPixferryDlg dialog;
  Run(dialog, [&](Controls& c) {
    QWidget* browse = ::GetDlgItem(dialog.m_hWnd, IDC_BROWSE);
    // The button's geometry is in its parent's coordinates, used here as the point for the click
    // sent through the dialog's native window.
    const QPoint browseInDialog = browse->geometry().center();
    struct Click {
      const char* where;
      std::function<void()> click;
    };
    const std::vector<Click> clicks = {
        {"on the About window",
         [] { QTest::mouseClick(CSplashWindow::Current()->m_hWnd, Qt::LeftButton); }},
        {"on a control", [&] { QTest::mouseClick(browse, Qt::LeftButton); }},
        {"on a control, through its native window",  // as real input arrives
         [&] {
           // A click on the QWindow reaches the button only through Qt's dispatch from the window
           // down.
           QTest::mouseClick(dialog.m_hWnd->windowHandle(), Qt::LeftButton, {}, browseInDialog);
         }},
        {"with the right button", [&] { QTest::mouseClick(browse, Qt::RightButton); }},
    };
    // Each way of clicking reopens About and clicks once: the popup must go with no folder
    // request, and a following ordinary Browse click must give exactly one.
    for (const Click& click : clicks) {
      SCOPED_TRACE(click.where);
      responder_.folderRequests.clear();
      ASSERT_NE(ShowAbout(dialog), nullptr);
      click.click();
      EXPECT_EQ(CSplashWindow::Current(), nullptr);
      EXPECT_TRUE(VisiblePopups().empty());
      EXPECT_TRUE(responder_.folderRequests.empty()) << "the click did more than close";

      c.click(IDC_BROWSE);  // the next click works normally
      EXPECT_EQ(responder_.folderRequests.size(), 1u);
    }
  });
}

/// Counts the dialog's OK and Cancel commands instead of ending the dialog.
class CountingDialog : public CPixferryDlg {
public:
  int oks = 0;
  int cancels = 0;

protected:
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
};

TEST_F(SplashWindowTest, KeyPressClosesTheAboutWindowAndIsNotPassedOn) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  CountingDialog dialog;
  Run(dialog, [&](Controls&) {
    struct Key {
      Qt::Key key;
      // The counter this key bumps when it reaches the dialog.
      int CountingDialog::*count;
      bool throughNativeWindow;  // as real input arrives: the window first, then the widget
    };
    for (const Key& key : {Key{Qt::Key_Escape, &CountingDialog::cancels, false},
                           Key{Qt::Key_Return, &CountingDialog::oks, false},
                           Key{Qt::Key_Escape, &CountingDialog::cancels, true}}) {
      SCOPED_TRACE(std::to_string(key.key) + (key.throughNativeWindow ? " via window" : ""));
      dialog.oks = dialog.cancels = 0;
      // The window route activates the dialog and waits until it is active before the key goes to
      // its QWindow.
      auto press = [&] {
        if (key.throughNativeWindow) {
          dialog.m_hWnd->activateWindow();
          ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.m_hWnd));
          QTest::keyClick(dialog.m_hWnd->windowHandle(), key.key);
        } else {
          QTest::keyClick(dialog.m_hWnd, key.key);
        }
      };
      ASSERT_NE(ShowAbout(dialog), nullptr);
      press();
      EXPECT_EQ(CSplashWindow::Current(), nullptr);
      // The first press only closes the popup; the second, with no popup, must reach the dialog
      // once.
      EXPECT_EQ(dialog.*key.count, 0) << "the key reached the dialog";
      press();  // the next press works normally
      EXPECT_EQ(dialog.*key.count, 1);
    }
  });
}

TEST_F(SplashWindowTest, AboutShowsTheBitmapWithTheTextLinesEveryTime) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls&) {
    ASSERT_NE(ShowAbout(dialog), nullptr);
    // Both grabs and the bitmap are converted to RGB32 so they compare pixel for pixel.
    const QImage first =
        CSplashWindow::Current()->m_hWnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Hiding and reopening must draw the very same image, so the text is neither doubled nor lost
    // on a second showing.
    CSplashWindow::Current()->HidePopup();
    ASSERT_NE(ShowAbout(dialog), nullptr);
    const QImage second =
        CSplashWindow::Current()->m_hWnd->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(first, second);

    // The bitmap shows through everywhere but where the text lines are drawn, and each
    // line has black ink in its band.
    const QImage bitmap = CResources::LoadBitmap(IDB_SPLASH).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(first.size(), bitmap.size());
    // Pixels in these bands are exempt from matching the bitmap; a black pixel counts as ink for
    // each band that holds it.
    const QRect bands[] = {QRect(15, 95, 505, 42), QRect(15, 135, 505, 22),
                           QRect(15, 291, 505, 14)};
    int outside = 0;
    int ink[3] = {0, 0, 0};
    for (int y = 0; y < first.height(); ++y) {
      for (int x = 0; x < first.width(); ++x) {
        const QRgb pixel = first.pixel(x, y);
        bool inBand = false;
        for (int band = 0; band < 3; ++band) {
          if (!bands[band].contains(x, y)) continue;
          inBand = true;
          if (pixel == qRgb(0, 0, 0)) ++ink[band];
        }
        if (!inBand && pixel != bitmap.pixel(x, y)) ++outside;
      }
    }
    EXPECT_EQ(outside, 0);
    // More than 20 black pixels per band count as a drawn line.
    for (int band = 0; band < 3; ++band) EXPECT_GT(ink[band], 20) << "line " << band;
  });
}

// Without a camera the splash is up; About then leaves one popup, untimed, and one click closes
// it.
TEST_F(SplashWindowTest, AboutWhileTheSplashIsUpLeavesOneDismissablePopup) {
  CPixferryDlg dialog;
  Run(dialog, [&](Controls&) {
    ASSERT_NE(CSplashWindow::Current(), nullptr);
    HWND about = ShowAbout(dialog);
    ASSERT_NE(about, nullptr);
    ASSERT_EQ(VisiblePopups().size(), 1u);
    EXPECT_EQ(VisiblePopups()[0], about);
    EXPECT_EQ(ActiveTimer(about), nullptr);

    QTest::mouseClick(about, Qt::LeftButton);
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
    EXPECT_TRUE(VisiblePopups().empty());
  });
}

TEST_F(SplashWindowTest, NoBitmapMeansNoPopupAndNothingChanges) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls&) {
    // Bitmap identifiers 0 and 999 are refused: ShowPopup returns nullptr and no popup appears.
    for (unsigned bitmap : {0u, 999u}) {
      SCOPED_TRACE(bitmap);
      EXPECT_EQ(CSplashWindow::ShowPopup(0, bitmap, &dialog), nullptr);
      EXPECT_EQ(CSplashWindow::Current(), nullptr);
      EXPECT_TRUE(VisiblePopups().empty());
    }
    HWND about = ShowAbout(dialog);
    // With About up, each refused call leaves the same About window as the only popup.
    for (unsigned bitmap : {0u, 999u}) {
      SCOPED_TRACE(bitmap);
      EXPECT_EQ(CSplashWindow::ShowPopup(5000, bitmap, &dialog), nullptr);
      ASSERT_NE(CSplashWindow::Current(), nullptr);
      EXPECT_EQ(CSplashWindow::Current()->m_hWnd, about);
      EXPECT_EQ(VisiblePopups().size(), 1u);
    }
  });
}

// About is still open when Run ends, so the popup must go with the dialog that owns it.
TEST_F(SplashWindowTest, PopupGoesWithItsOwner) {
  AddCamera("cam", "Canon PowerShot S45", 2);
  CPixferryDlg dialog;
  Run(dialog, [&](Controls&) { ASSERT_NE(ShowAbout(dialog), nullptr); });
  EXPECT_EQ(CSplashWindow::Current(), nullptr);
  // Runs pending deleteLater deletions so the check sees only widgets still alive.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(VisiblePopups().empty());
  EXPECT_FALSE(CSplashWindow::FilterMessage(nullptr));
}

// No dialog fixture here, so the application object is made before any image or DC work.
TEST(SplashTextLine, DrawsNothingForUnusableArguments) {
  StandardDialogs::EnsureApplication();
  struct Case {
    const char* what;
    const char* text;
    int x, y, height;
    bool draws;
  };
  const Case cases[] = {
      {"a usable line", "Pixferry", 2, 2, 20, true},
      {"no text", nullptr, 2, 2, 20, false},
      {"negative x", "Pixferry", -1, 2, 20, false},
      {"negative y", "Pixferry", 2, -1, 20, false},
      {"height 0", "Pixferry", 2, 2, 0, false},
      {"negative height", "Pixferry", 2, 2, -5, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    CBitmap bitmap;
    // Each case draws on a fresh white 120 by 40 image; copy() detaches the snapshot so drawing
    // cannot reach it.
    bitmap.Image() = QImage(120, 40, QImage::Format_RGB32);
    bitmap.Image().fill(Qt::white);
    const QImage before = bitmap.Image().copy();
    {
      CDC dc;
      dc.CreateCompatibleDC(nullptr);
      dc.SelectObject(&bitmap);
      CSplashWindow::DrawTextLine(&dc, test.x, test.y, test.text, test.height);
    }
    // The image differs from the snapshot exactly when the case expects a line.
    EXPECT_EQ(bitmap.Image() != before, test.draws);
  }
}

}  // namespace

namespace {

// A click on About and a Space press made while a transfer runs leave About up, even through the
// transfer's closing message; a click after the transfer closes it.
TEST_F(SplashWindowTest, PressesDuringATransferLeaveTheAboutWindowUp) {
  AddCamera("cam", "Canon PowerShot S45", 3);
  TempDir pictures;
  CPixferryDlg dialog;
  bool upAfterPressInTransfer = false;
  bool upAtClosingMessage = false;
  // Records whether the popup is still up when the transfer's closing message is asked for.
  responder_.onMessage = [&](const MessageBoxRequest&) {
    upAtClosingMessage = CSplashWindow::Current() != nullptr;
  };
  Run(dialog, [&](Controls& c) {
    c.edit(IDC_FOLDER)->setText(QString::fromStdString(pictures.folder()));
    QTimer probe;  // runs in the transfer's message pump
    probe.setSingleShot(true);
    // Opens About, clicks it, presses Space on the dialog and records whether the popup survived.
    QObject::connect(&probe, &QTimer::timeout, [&] {
      ASSERT_NE(ShowAbout(dialog), nullptr);
      QTest::mouseClick(CSplashWindow::Current()->m_hWnd, Qt::LeftButton);
      QTest::keyClick(dialog.m_hWnd, Qt::Key_Space);
      upAfterPressInTransfer = CSplashWindow::Current() != nullptr;
    });
    probe.start(0);
    c.click(IDC_TRANSFER);
    ASSERT_NE(CSplashWindow::Current(), nullptr);
    QTest::mouseClick(CSplashWindow::Current()->m_hWnd, Qt::LeftButton);  // now it closes
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
  });
  EXPECT_TRUE(upAfterPressInTransfer);
  EXPECT_TRUE(upAtClosingMessage);
  // The picture reached the folder, so the presses did not stop the transfer.
  EXPECT_TRUE(fs::exists(pictures / "IMG_0003.JPG"));
}

}  // namespace
