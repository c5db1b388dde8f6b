#pragma once

// The main dialog run for real (offscreen) against simulated cameras, with message boxes and
// the folder chooser answered by the recording responder.

#include "PixferryDlg.h"
#include "Quillbox.h"
#include "RecordingResponder.h"
#include "Resource.h"
#include "SimulatedBus.h"
#include "SplashWindow.h"
#include "TempDir.h"
#include "ui/StandardDialogs.h"
#include "ui/WinApi.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <source_location>
#include <string>
#include <vector>

namespace fs = std::filesystem;

inline constexpr const char* kSettingsKey = "Software\\Orvelle\\Pixferry";

/// The states of the dialog a person tells apart by which controls they can use.
enum class DialogState {
  NoCamera,          ///< searching: nothing to transfer or erase
  Ready,             ///< a camera with pictures: everything can be used
  NoPictures,        ///< a camera with an empty card: nothing to transfer or erase
  CannotOpen,        ///< a camera another program holds, or one the user may not open
  Transferring,      ///< only Stop can be used
  CameraLost,        ///< the camera went away as Transfer was clicked: only Close can be used
  CameraFoundAgain,  ///< found again after being lost: Browse and the option stay disabled
};

/// The controls whose enabled state tells the dialog's states apart, in column order.
struct StateControl {
  int id;
  const char* name;
};
inline constexpr StateControl kStateControls[] = {{IDC_CAMERA, "camera list"},
                                                  {IDC_TRANSFER, "Transfer"},
                                                  {IDC_ERASE, "Erase"},
                                                  {IDC_BROWSE, "Browse"},
                                                  {IDOK, "Close"},
                                                  {IDC_AUTO_ROTATE, "rotate option"},
                                                  {IDC_AUTO_ROTATE_NOTE, "rotate option's note"}};

struct ControlStateRow {
  DialogState state;
  const char* name;
  bool enabled[std::size(kStateControls)];
};

namespace control_states {
constexpr bool off = false, on = true;
using enum DialogState;
/// Row n describes DialogState n. Columns: camera list, Transfer, Erase, Browse, Close,
/// rotate option, its note.
inline constexpr ControlStateRow kTable[] = {
    {NoCamera, "no camera", {off, off, off, on, on, on, on}},
    {Ready, "ready", {on, on, on, on, on, on, on}},
    {NoPictures, "no pictures", {on, off, off, on, on, on, on}},
    {CannotOpen, "cannot open", {off, off, off, on, on, on, on}},
    {Transferring, "transferring", {off, off, off, off, on, off, off}},
    {CameraLost, "camera lost", {off, off, off, off, on, off, off}},
    {CameraFoundAgain, "found again", {on, on, on, off, on, off, off}},
};
}  // namespace control_states

/// The dialog's controls, found by id the way a person finds them by sight.
struct Controls {
  explicit Controls(CPixferryDlg& dialog) : dialog(dialog) {}
  template <class T>
  T* Get(int id) const {
    return qobject_cast<T*>(::GetDlgItem(dialog.m_hWnd, id));
  }
  QComboBox* cameras() const { return Get<QComboBox>(IDC_CAMERA); }
  QLineEdit* edit(int id) const { return Get<QLineEdit>(id); }
  std::string text(int id) const { return edit(id)->text().toStdString(); }
  bool enabled(int id) const { return ::GetDlgItem(dialog.m_hWnd, id)->isEnabled(); }
  QPushButton* button(int id) const { return Get<QPushButton>(id); }
  int bar(int id) const { return Get<QProgressBar>(id)->value(); }
  void click(int id) const { QTest::mouseClick(::GetDlgItem(dialog.m_hWnd, id), Qt::LeftButton); }
  /// Checks every control of the state's row of the table.
  void Expect(DialogState state,
              std::source_location where = std::source_location::current()) const {
    const ControlStateRow& row = control_states::kTable[static_cast<int>(state)];
    const testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()), row.name);
    ASSERT_EQ(row.state, state) << "the table's rows are out of order";
    for (std::size_t i = 0; i < std::size(kStateControls); ++i)
      EXPECT_EQ(enabled(kStateControls[i].id), row.enabled[i]) << kStateControls[i].name;
  }
  CPixferryDlg& dialog;
};

/// Once the window menu is open (the timer fires inside its loop), chooses `entry` in it.
inline void ChooseInWindowMenuOnceOpen(QTimer& timer, const QString& entry) {
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [entry] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
      if (action->text() == entry) action->trigger();
    menu->close();
  });
  timer.start(0);
}

class PixferryDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    StandardDialogs::EnsureApplication();
    ClearPostedQuit();
  }
  void TearDown() override {
    ClearPostedQuit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static void InstallSettingsKey() {
    ASSERT_TRUE(
        CQbRegistry::SetValueString("HKEY_CURRENT_USER", kSettingsKey, "Installer", "test"));
  }

  /// A camera whose card holds `pictures` pictures in DCIM/100CANON.
  fs::path AddCamera(const std::string& folder, const std::string& name, int pictures,
                     long long total = 4096000, long long free = 1024000,
                     const std::string& extra = "") {
    const fs::path camera = bus_.AddCamera(
        folder, "{\"name\": \"" + name + "\"" + extra + ", \"volumes\": [{\"folder\": \"CF\", " +
                    "\"total\": " + std::to_string(total) + ", \"free\": " + std::to_string(free) +
                    "}]}");
    fs::create_directories(camera / "CF");
    for (int i = 1; i <= pictures; ++i) {
      char file[64];
      std::snprintf(file, sizeof file, "CF/DCIM/100CANON/IMG_%04d.JPG", i);
      bus_.AddFile(folder, file,
                   PictureBytes(3000 + static_cast<size_t>(i) * 100, static_cast<unsigned>(i)));
    }
    return camera;
  }

  /// Closes the start-up splash that stays up while no camera is connected, as a person
  /// would before working with the dialog.
  static void DismissSplash() {
    if (CSplashWindow* splash = CSplashWindow::Current()) splash->HidePopup();
  }

  /// Runs the dialog modally; `script` runs inside its modal loop, then the dialog is
  /// cancelled unless the script ended it. Returns DoModal's result.
  INT_PTR Run(CPixferryDlg& dialog, const std::function<void(Controls&)>& script) {
    Controls controls(dialog);
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, [&] {
      script(controls);
      if (dialog.m_hWnd != nullptr) dialog.EndDialog(IDCANCEL);
    });
    start.start(0);
    return dialog.DoModal();
  }

  ScopedConfigHome config_;
  SimulatedBus bus_;
  RecordingResponder responder_;
};
