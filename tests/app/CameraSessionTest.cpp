/*
 * Drives CCameraSession end to end against a SimulatedBus: connecting and listing cameras, walks
 * through ProcessImages that count, download, erase and turn pictures, the progress those walks
 * show, how copies are named, and how the import record decides what is already copied. The
 * fixture gives each test a fresh state folder (through XDG_STATE_HOME), bus, pictures folder,
 * session and recording receiver, and TearDown disconnects the session. Tests that need another
 * folder or a turning hook build their own bus or session. Some tests fork a child that runs a
 * transfer and kill it midway, then check what the next transfer makes of what was left.
 */
#include "CameraLocation.h"
#include "CameraSession.h"
#include "DesktopMounts.h"
#include "OrientationAdjuster.h"

#include "ScopedEnv.h"
#include "ScopedFileSizeLimit.h"
#include "SimulatedBus.h"
#include "TempDir.h"
#include "ui/StandardDialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/MessagePump.h"

// Last: libjpeg's TRUE and FALSE macros would clash with the window types' constants.
#include "JpegFixture.h"

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::pair<int, int>>;

// Stands in for the window's progress bars. Each call is kept as an (upper, lower) pair, all items
// and current item in percent, which most assertions compare, and as the whole WalkProgress for
// tests that look at item and byte counts.
class RecordingReceiver : public CProgressReceiver {
public:
  void ShowProgress(const WalkProgress& progress) override {
    calls.emplace_back(progress.itemsPercent, progress.itemPercent);
    shown.push_back(progress);
  }
  Calls calls;
  std::vector<WalkProgress> shown;
};

// Enumeration returns CD_ERR_NOT_STARTED only while the SDK is not started, so this tells whether
// a session left it running; the handle it fills is never used.
bool SdkStarted() {
  CDHandle enumeration = 0;
  return CDEnumDeviceReset(1, &enumeration) != CD_ERR_NOT_STARTED;
}

class CameraSessionTest : public ::testing::Test {
protected:
  // Disconnects before the members are destroyed, so a test that ends while connected still closes
  // the session while its bus and folders exist.
  void TearDown() override { session.Disconnect(); }

  /// Connects to the bus and sends downloads to `pictures`.
  void ConnectAndAim() {
    // In this void helper an ASSERT failure ends only the helper; the calling test carries on
    // after it.
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.SetImageDirectory(pictures.folder().c_str()));
  }

  // The three flags are download, erase and turn. Turning is always off here, so tests that turn
  // call ProcessImages themselves. Counts go into the fixture's images, freeKB and totalKB.
  bool Walk(bool download, bool erase, CProgressReceiver* to) {
    return session.ProcessImages(images, freeKB, totalKB, download, erase, false, to);
  }
  // Counting neither downloads nor erases; it only fills the counts and shows progress.
  bool Count() { return Walk(false, false, &receiver); }
  bool Transfer() { return Walk(true, false, &receiver); }
  bool Erase() { return Walk(false, true, &receiver); }

  // How many times the receiver saw exactly this (upper, lower) pair.
  int CallsOf(std::pair<int, int> call) const {
    return static_cast<int>(std::count(receiver.calls.begin(), receiver.calls.end(), call));
  }

  TempDir state;  // the import record's folder
  // Sends the import record into `state`, so each test starts without one; the record tests read
  // it there.
  ScopedEnv stateHome{"XDG_STATE_HOME", state.path().string()};
  // Declared before the session, so the session is destroyed first.
  SimulatedBus bus;
  TempDir pictures;
  CCameraSession session;
  RecordingReceiver receiver;
  // Values a walk must leave alone where it writes nothing.
  int images = -7;
  int freeKB = -7;
  int totalKB = -7;
};

// With an empty bus, Connect fails and must not leave the SDK started. Every query then answers as
// for no cameras, and a walk returns false without touching the -7 values.
TEST_F(CameraSessionTest, WithoutACameraConnectFailsAndFinishesTheSdk) {
  EXPECT_FALSE(session.Connect());
  EXPECT_FALSE(session.IsConnected());
  EXPECT_EQ(session.GetDeviceCount(), 0);
  EXPECT_FALSE(SdkStarted());
  EXPECT_STREQ(session.GetDeviceName(0), "");
  EXPECT_FALSE(session.SelectDevice(0));
  EXPECT_FALSE(Count()) << "a walk without a camera has nothing to open";
  EXPECT_EQ(images, -7);
}

TEST_F(CameraSessionTest, ListsTwoCamerasInTheSdksOrderAndRefusesInvalidIndexes) {
  // Added in reverse: the expected names put "1-first" at index 0, so the order of adding does not
  // decide the index.
  bus.AddCamera("2-second", R"({"name": "Canon PowerShot G2"})");
  bus.AddCamera("1-first", R"({"name": "Canon PowerShot S45"})");
  bus.AddFile("2-second", "a.jpg", "a");
  bus.AddFile("2-second", "b.jpg", "b");
  ASSERT_TRUE(session.Connect());
  EXPECT_TRUE(session.IsConnected());
  EXPECT_EQ(session.GetDeviceCount(), 2);
  EXPECT_STREQ(session.GetDeviceName(0), "Canon PowerShot S45");
  EXPECT_STREQ(session.GetDeviceName(1), "Canon PowerShot G2");
  // The extremes check that any index outside 0..count-1 gives an empty name without wrapping
  // around.
  for (int index : {-1, 2, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(index);
    EXPECT_STREQ(session.GetDeviceName(index), "");
  }

  // Selection 1 stays after the refused indexes 2 and -1, so the count reports the second camera's
  // two files.
  EXPECT_TRUE(session.SelectDevice(1));
  EXPECT_FALSE(session.SelectDevice(2));
  EXPECT_FALSE(session.SelectDevice(-1));
  ASSERT_TRUE(Count());
  EXPECT_EQ(images, 2) << "the walk should open the camera selected before the refused indexes";

  // Disconnect empties the list and finishes the SDK.
  EXPECT_TRUE(session.Disconnect());
  EXPECT_FALSE(session.IsConnected());
  EXPECT_EQ(session.GetDeviceCount(), 0);
  EXPECT_STREQ(session.GetDeviceName(0), "");
  EXPECT_FALSE(SdkStarted());
}

TEST_F(CameraSessionTest, CutsALongCameraNameToTheNameBuffer) {
  // 62 ASCII bytes, then the two bytes of é, then more text. The expected result is the 62 bytes
  // alone, so a cut that falls inside é drops the whole character instead of leaving half of it.
  const std::string name = std::string(62, 'n') + "\xC3\xA9" + "tail";  // é across the cut
  bus.AddCamera("cam", R"({"name": ")" + name + R"("})");
  ASSERT_TRUE(session.Connect());
  EXPECT_EQ(std::string(session.GetDeviceName(0)), std::string(62, 'n'));
}

TEST_F(CameraSessionTest, TakesImageDirectoriesUpTo259Characters) {
  // 1 + 257 + 1 = 259 characters, the longest accepted; tooLong has 260.
  const std::string fits = "/" + std::string(257, 'f') + "/";
  const std::string tooLong = "/" + std::string(258, 't') + "/";
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_TRUE(session.SetImageDirectory("/first/"));
  EXPECT_TRUE(session.SetImageDirectory(fits.c_str()));
  // Each refused value, empty and null included, must return false and keep the folder set before
  // it.
  for (const char* refused : {tooLong.c_str(), "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(refused == nullptr ? "null" : refused);
    EXPECT_FALSE(session.SetImageDirectory(refused));
  }
  // The kept folder is the one downloads go to: an over-long name shows it is still `fits`.
  bus.AddCamera("cam");
  bus.AddFile("cam", "x.jpg", "x");
  ASSERT_TRUE(session.Connect());
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(session.GetFailedDownloads(), 1);
}

TEST_F(CameraSessionTest, ReportsMemoryInKilobytesFrom64BitCounts) {
  struct Case {
    const char* total;
    const char* free;
    int totalKB;
    int freeKB;
  };
  const Case cases[] = {
      {"4096000", "1024000", 4000, 1000},
      {"4096000", "1023", 4000, 0},
      {"0", "1024000", -7, -7},                        // no capacity: outputs untouched
      {"3221225472", "1073741824", 3145728, 1048576},  // a 3 GB card
      {"2147483648", "0", 2097152, 0},
      {"4294967295", "4294967295", 4194303, 4194303},
      {"2199023254528", "0", INT_MAX, 0},  // the largest KB figure an int holds
      {"2199023255552", "0", -1, -1},      // one KB more: unreadable
      {"4096000", "2199023255552", -1, -1},
  };
  // KB is bytes / 1024 rounded down: 4096000 gives 4000, and 1023 gives 0. A total of 0 leaves
  // both outputs at -7. 2199023254528 is INT_MAX × 1024, the largest total that fits;
  // 2199023255552 is 1024 bytes more and turns both outputs to -1, as does a free count that
  // large. The rows at 2147483648 and above show that counts past a signed 32-bit int are read
  // whole.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.total) + " / " + c.free);
    // A fresh bus and session for each case, so earlier cases' cameras are gone.
    SimulatedBus ownBus;
    ownBus.AddCamera("cam", std::string(R"({"volumes": [{"total": )") + c.total + R"(, "free": )" +
                                c.free + "}]}");
    CCameraSession own;
    ASSERT_TRUE(own.Connect());
    int count = -7, freeOut = -7, totalOut = -7;
    // A null receiver is allowed: the walk shows its progress to nobody.
    EXPECT_TRUE(own.ProcessImages(count, freeOut, totalOut, false, false, false, nullptr));
    EXPECT_EQ(totalOut, c.totalKB);
    EXPECT_EQ(freeOut, c.freeKB);
    EXPECT_EQ(count, 0);
    own.Disconnect();
  }
}

TEST_F(CameraSessionTest, CountingWritesAndDeletesNothing) {
  // 4096000 bytes in total and 1024000 free give 4000 and 1000 KB.
  bus.AddCamera("cam", R"({"volumes": [{"total": 4096000, "free": 1024000}]})");
  bus.AddFile("cam", "DCIM/IMG_0001.JPG", "1");
  bus.AddFile("cam", "DCIM/IMG_0002.JPG", "2");
  bus.AddFile("cam", "DCIM/IMG_0003.JPG", "3");
  ConnectAndAim();
  ASSERT_TRUE(Count());
  EXPECT_EQ(images, 3);
  EXPECT_EQ(totalKB, 4000);
  EXPECT_EQ(freeKB, 1000);
  // Counting shows a single (0,0) and no item bars.
  EXPECT_EQ(receiver.calls, (Calls{{0, 0}}));
  // Neither side changes: nothing is written to the folder, and all three files stay on the
  // camera.
  EXPECT_TRUE(FilesIn(pictures.path()).empty());
  EXPECT_EQ(FilesIn(bus.path() / "cam" / "DCIM").size(), 3u);
}

TEST_F(CameraSessionTest, DownloadMovesTheUpperBarByItemsAndKeepsAnOlderFileOfTheName) {
  bus.AddCamera("cam");
  for (int i = 1; i <= 4; ++i)
    bus.AddFile("cam", "DCIM/IMG_000" + std::to_string(i) + ".JPG", PictureBytes(1500000, i));
  // An older file holds the second picture's name, so that download is renamed with " (2)" and the
  // older file is left as it was.
  pictures.write("IMG_0002.JPG", "an older picture");
  ConnectAndAim();

  ASSERT_TRUE(Transfer());
  EXPECT_EQ(images, 4);
  EXPECT_EQ(session.GetFailedDownloads(), 0);
  for (int i = 1; i <= 4; ++i) {
    const std::string name = i == 2 ? "IMG_0002 (2).JPG" : "IMG_000" + std::to_string(i) + ".JPG";
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFileBytes(pictures / name), PictureBytes(1500000, i));
  }
  EXPECT_EQ(ReadFileBytes(pictures / "IMG_0002.JPG"), "an older picture");
  // Four copies plus the older file.
  EXPECT_EQ(FilesIn(pictures.path()).size(), 5u);
  EXPECT_EQ(session.GetTransferResults().copied, 4);
  EXPECT_EQ(session.GetTransferResults().renamed, 1);

  // (0,0) first, (100,100) last, and between them the item bars: the upper bar 0, 25, 50, 75
  // while items 1 to 4 go, the lower bar rising to 100 for each.
  const Calls& calls = receiver.calls;
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front(), std::make_pair(0, 0));
  EXPECT_EQ(calls.back(), std::make_pair(100, 100));
  std::vector<int> upper;
  // Skips the first (0,0) and the last (100,100). A change of upper value marks the next item, and
  // the call before it must have ended the previous item at 100; within an item the lower bar must
  // strictly rise. With four items the upper values are index × 100 / 4: 0, 25, 50, 75.
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
    if (upper.empty() || upper.back() != calls[i].first) {
      if (!upper.empty()) {
        EXPECT_EQ(calls[i - 1].second, 100) << "item ended below 100";
      }
      upper.push_back(calls[i].first);
    } else {
      EXPECT_GT(calls[i].second, calls[i - 1].second) << "lower bar did not rise at " << i;
    }
  }
  EXPECT_EQ(upper, (std::vector<int>{0, 25, 50, 75}));
  // The last item also reaches 100 before the closing call.
  EXPECT_EQ(calls[calls.size() - 2].second, 100);
}

TEST_F(CameraSessionTest, AnItemWithoutTheFlagIsPassedOverButAdvancesTheUpperBar) {
  // Item a has no flags field, b has 253 and c has 3. Only a and c are expected to download, so
  // b's value lacks what the walk requires.
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "a.jpg"}, {"path": "b.jpg", "flags": 253}, {"path": "c.jpg", "flags": 3}]}]})");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) bus.AddFile("cam", name, name);
  ConnectAndAim();

  ASSERT_TRUE(Transfer());
  EXPECT_EQ(FilesIn(pictures.path()), (std::vector<std::string>{"a.jpg", "c.jpg"}));
  // The upper bar is index × 100 / count: c, at index 2 of 3, gives 66. b, at index 1, would give
  // 33, and no (33,100) may appear because b never downloads.
  EXPECT_GT(CallsOf({66, 100}), 0) << "c.jpg is the third of three items";
  EXPECT_EQ(CallsOf({33, 100}), 0) << "b.jpg should not be downloaded";

  ASSERT_TRUE(Erase());
  // Erasing takes a and c; b stays beside camera.json, which every simulated camera folder holds.
  EXPECT_EQ(FilesIn(bus.path() / "cam"), (std::vector<std::string>{"b.jpg", "camera.json"}));
}

TEST_F(CameraSessionTest, AnUnpluggedCameraDisconnectsTheSession) {
  bus.AddCamera("cam");
  ConnectAndAim();
  // The camera is removed after connecting. The walk must fail and the session disconnect fully,
  // with no devices and the SDK finished, having shown only the opening (0,0) and written no
  // counts.
  bus.RemoveCamera("cam");
  EXPECT_FALSE(Transfer());
  EXPECT_FALSE(session.IsConnected());
  EXPECT_EQ(session.GetDeviceCount(), 0);
  EXPECT_FALSE(SdkStarted());
  EXPECT_EQ(receiver.calls, (Calls{{0, 0}}));
  EXPECT_EQ(images, -7);
}

TEST_F(CameraSessionTest, ACameraThatRefusesToOpenDisconnectsTheSession) {
  // A camera that fails to open ends the session too, already when counting.
  bus.AddCamera("cam", R"({"open_fails": true})");
  ConnectAndAim();
  EXPECT_FALSE(Count());
  EXPECT_FALSE(session.IsConnected());
}

/// The desktop's camera mounts for a test: lists `roots` and records each unmount; one that
/// succeeds ends the mount and runs `onUnmount` (what the camera's release does).
class StandInDesktopMounts : public CDesktopMounts {
public:
  std::vector<std::string> CameraMountRoots() override { return roots; }
  // Records every attempt, refused or not. On success the root leaves `roots` before onUnmount
  // runs, so onUnmount sees how many mounts remain. `root` must be one of `roots`.
  bool Unmount(const std::string& root) override {
    unmounted.push_back(root);
    if (!succeeds) return false;
    roots.erase(std::find(roots.begin(), roots.end(), root));
    if (onUnmount) onUnmount();
    return true;
  }

  std::vector<std::string> roots;
  bool succeeds = true;
  std::function<void()> onUnmount;
  std::vector<std::string> unmounted;
};

constexpr const char* kHeldCamera = "usb:001,004";  // a simulated camera at a USB port
// The description under which the simulated camera refuses to open because it is busy; adding the
// camera again with "{}" lets it open.
constexpr const char* kBusy = R"({"open_refusal": "busy"})";

TEST_F(CameraSessionTest, ACameraTheDesktopHoldsIsReleasedFromEachOfItsMountsAndOpened) {
  bus.AddCamera(kHeldCamera, kBusy);
  bus.AddFile(kHeldCamera, "DCIM/IMG_0001.JPG", "x");
  StandInDesktopMounts mounts;
  // Three mounts: another camera's port (001,005), and two cards of the held camera, one of them
  // with its brackets, colon and comma percent-escaped, which must still be recognised.
  mounts.roots = {"gphoto2://[usb:001,005]/", "gphoto2://[usb:001,004]/store_00010001",
                  "gphoto2://%5Busb%3A001%2C004%5D/store_00020001"};
  // The camera is free once the mounts of both its cards have ended.
  mounts.onUnmount = [&] {
    // One root left means both of this camera's mounts have ended; only then does adding it again
    // make it open.
    if (mounts.roots.size() == 1) bus.AddCamera(kHeldCamera, "{}");
  };
  // Handed over before connecting, so the busy open can ask these mounts.
  session.SetDesktopMounts(&mounts);
  ConnectAndAim();
  EXPECT_TRUE(Count());
  EXPECT_EQ(images, 1);
  EXPECT_EQ(session.GetLastOpenResult(), CD_OK);
  // Both of the camera's mounts are unmounted, in listed order, and no other.
  EXPECT_EQ(mounts.unmounted,
            (std::vector<std::string>{"gphoto2://[usb:001,004]/store_00010001",
                                      "gphoto2://%5Busb%3A001%2C004%5D/store_00020001"}));
  EXPECT_EQ(mounts.roots, std::vector<std::string>{"gphoto2://[usb:001,005]/"})
      << "another camera's mount stays";
}

TEST_F(CameraSessionTest, ACameraStillHeldAfterTheDesktopWasAskedStaysBusy) {
  struct Case {
    const char* what;
    std::vector<std::string> roots;
    bool unmountSucceeds;
    bool freesCamera;
    std::size_t unmounts;
  };
  const Case cases[] = {
      {"the desktop refuses to unmount", {"gphoto2://[usb:001,004]/"}, false, true, 1},
      {"another program holds it too", {"gphoto2://[usb:001,004]/"}, true, false, 1},
      {"the desktop has no mount of it", {"gphoto2://[usb:001,005]/"}, true, true, 0},
      {"the desktop has no camera mounts", {}, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a busy camera, which undoes any freeing done in the case before.
    bus.AddCamera(kHeldCamera, kBusy);
    StandInDesktopMounts mounts;
    mounts.roots = c.roots;
    mounts.succeeds = c.unmountSucceeds;
    // With freesCamera false, the unmount succeeds but the camera stays busy. A refused unmount
    // never runs onUnmount.
    if (c.freesCamera) mounts.onUnmount = [&] { bus.AddCamera(kHeldCamera, "{}"); };
    session.SetDesktopMounts(&mounts);
    ConnectAndAim();
    // In all four cases the walk fails with the busy result. `unmounts` counts the attempts, and
    // it is zero when no mount names this camera's port.
    EXPECT_FALSE(Count());
    EXPECT_EQ(session.GetLastOpenResult(), CD_ERR_DEVICE_BUSY);
    EXPECT_EQ(mounts.unmounted.size(), c.unmounts);
    // Ends the session, so the next case connects afresh with its own mounts.
    session.Disconnect();
  }
}

TEST_F(CameraSessionTest, FindsTheCameraALocationNames) {
  bus.AddCamera("a-cam");
  bus.AddCamera("b-cam");
  ConnectAndAim();
  // A simulated camera's folder names it, and so does a file URI inside it. A gphoto2 URI for a
  // USB port names none of them (-1), and after disconnecting there is nothing to find.
  EXPECT_EQ(session.FindDevice(CCameraLocation((bus.path() / "b-cam").string())), 1);
  EXPECT_EQ(session.FindDevice(CCameraLocation("file://" + (bus.path() / "a-cam/DCIM").string())),
            0);
  EXPECT_EQ(session.FindDevice(CCameraLocation("gphoto2://[usb:001,004]/")), -1);
  session.Disconnect();
  EXPECT_EQ(session.FindDevice(CCameraLocation((bus.path() / "b-cam").string())), -1);
}

TEST_F(CameraSessionTest, UnreadableVolumesAndItemListsAreSkipped) {
  bus.AddCamera("cam", R"({"volumes": [
      {"folder": "A", "total": 1024, "free": 1024, "items": [{"path": "a.jpg"}]},
      {"folder": "B", "info_fails": true},
      {"folder": "C", "total": 2048, "free": 0, "items_fail": true}]})");
  bus.AddFile("cam", "A/a.jpg", "a");
  bus.AddFile("cam", "B/b.jpg", "b");
  bus.AddFile("cam", "C/c.jpg", "c");
  ConnectAndAim();

  // A's item is counted and copied. B, whose information cannot be read, adds neither sizes nor
  // items. C's sizes count, though its items cannot be listed. Totals: (1024 + 2048) / 1024 = 3
  // KB, and (1024 + 0) / 1024 = 1 KB free.
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(FilesIn(pictures.path()), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(images, 1) << "A's item; C's could not be listed";
  EXPECT_EQ(totalKB, 3) << "A and C together; B could not be read";
  EXPECT_EQ(freeKB, 1);
  // The closing (100,100) comes once, after all volumes, not once per volume.
  EXPECT_EQ(CallsOf({100, 100}), 1) << "once, after all cards";
}

TEST_F(CameraSessionTest, FailingItemsAreCountedAndALaterItemStillGoes) {
  // Three items fail at different steps (describing, opening, reading data); the last succeeds.
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "info.jpg", "info_fails": true},
      {"path": "open.jpg", "open_fails": true},
      {"path": "data.jpg", "data_fails": true},
      {"path": "good.jpg"}]}]})");
  for (const char* name : {"info.jpg", "open.jpg", "data.jpg", "good.jpg"})
    bus.AddFile("cam", name, PictureBytes(10000));
  // An older data.jpg is in the folder: the failed read must neither overwrite it nor leave a
  // "(2)" beside it.
  pictures.write("data.jpg", "an older picture");
  ConnectAndAim();

  ASSERT_TRUE(Transfer());
  // All four are counted as images, though three fail.
  EXPECT_EQ(images, 4);
  EXPECT_EQ(FilesIn(pictures.path()), (std::vector<std::string>{"data.jpg", "good.jpg"}));
  EXPECT_EQ(ReadFileBytes(pictures / "data.jpg"), "an older picture");
  EXPECT_EQ(session.GetFailedDownloads(), 3) << "info.jpg, open.jpg and data.jpg";
  EXPECT_EQ(session.GetTransferResults().MostCommonFailure(), TransferFailure::kCameraFailed);
  // good.jpg, at index 3 of 4, gives an upper value of 75.
  EXPECT_GT(CallsOf({75, 100}), 0) << "good.jpg is the fourth item";

  // Counting keeps the figure; erasing deletes what could not be downloaded, too, but not
  // what the camera could not describe.
  ASSERT_TRUE(Count());
  EXPECT_EQ(session.GetFailedDownloads(), 3);
  ASSERT_TRUE(Erase());
  // Only info.jpg remains beside camera.json: three erased (open, data, good) and one not erased.
  EXPECT_EQ(FilesIn(bus.path() / "cam"), (std::vector<std::string>{"camera.json", "info.jpg"}));
  EXPECT_EQ(session.GetEraseResults().erased, 3);
  EXPECT_EQ(session.GetEraseResults().notErased, 1);
}

// Items 1 to 17 carry names the session must refuse: separators or a leading "..", the dot names,
// an empty name, a leading dot, C0 and C1 control characters, and bidirectional formatting marks.
// Items 18 and 19 are accepted, and 19 mixes characters close to the refused ones.
TEST_F(CameraSessionTest, RefusesCameraNamesThatLeaveTheFolderOrNameNoFile) {
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "1.jpg", "name": "../escaped.jpg"},
      {"path": "2.jpg", "name": "sub/inner.jpg"},
      {"path": "3.jpg", "name": "back\\slash.jpg"},
      {"path": "4.jpg", "name": "."},
      {"path": "5.jpg", "name": ".."},
      {"path": "6.jpg", "name": ""},
      {"path": "7.jpg", "name": ".bashrc"},
      {"path": "8.jpg", "name": "bell\u0007.jpg"},
      {"path": "9.jpg", "name": "line\nbreak.jpg"},
      {"path": "10.jpg", "name": "next\u0085line.jpg"},
      {"path": "11.jpg", "name": "c1\u009f.jpg"},
      {"path": "12.jpg", "name": "rlo\u202egpj.exe"},
      {"path": "13.jpg", "name": "lre\u202a.jpg"},
      {"path": "14.jpg", "name": "lrm\u200e.jpg"},
      {"path": "15.jpg", "name": "rlm\u200f.jpg"},
      {"path": "16.jpg", "name": "\u2066isolate.jpg"},
      {"path": "17.jpg", "name": "pdi\u2069.jpg"},
      {"path": "18.jpg", "name": "good.jpg"},
      {"path": "19.jpg", "name": "caf\u00e9 \u00a0\u2010\u202f\u2065\u206a.jpg"}]}]})");
  // The camera's own file names are 1.jpg to 19.jpg; only the names the camera reports differ.
  for (int i = 1; i <= 19; ++i) bus.AddFile("cam", std::to_string(i) + ".jpg", "data");
  // A "sub" folder exists, so "sub/inner.jpg" would have somewhere to land; it must stay empty.
  fs::create_directory(pictures / "sub");
  ConnectAndAim();

  ASSERT_TRUE(Walk(true, false, &receiver));
  // Neighbours of the refused characters are names like any other.
  EXPECT_EQ(FilesIn(pictures.path()),
            (std::vector<std::string>{"caf\u00e9 \u00a0\u2010\u202f\u2065\u206a.jpg", "good.jpg",
                                      "sub"}));
  EXPECT_TRUE(FilesIn(pictures / "sub").empty());
  // Nothing may appear beside the pictures folder either.
  EXPECT_FALSE(fs::exists(pictures.path().parent_path() / "escaped.jpg"));
  // The 17 refused names count as failed downloads with the unsafe-name cause.
  EXPECT_EQ(session.GetFailedDownloads(), 17);
  EXPECT_EQ(session.GetTransferResults().MostCommonFailure(), TransferFailure::kUnsafeName);

  // Erasing removes all nineteen, refused ones included, as failed downloads are erased elsewhere
  // too.
  ASSERT_TRUE(Erase());
  EXPECT_EQ(FilesIn(bus.path() / "cam"), std::vector<std::string>{"camera.json"});
}

TEST_F(CameraSessionTest, WritesANameOnlyWhenTheWholePathFitsIn259Characters) {
  const std::string name = "IMG_0001.JPG";
  for (std::size_t pathLength : {259u, 260u}) {
    SCOPED_TRACE(pathLength);
    TempDir target;
    // Padding makes folder plus name exactly pathLength; the 1 is the "/" after the padding. With
    // a 20-character temporary folder and pathLength 259: 259 - 12 - 20 - 1 = 226 'd's, a
    // 247-character folder and a 259-character path.
    const std::size_t padding = pathLength - name.size() - target.folder().size() - 1;
    const std::string folder = target.folder() + std::string(padding, 'd') + "/";
    fs::create_directory(folder);
    ASSERT_EQ(folder.size() + name.size(), pathLength);

    SimulatedBus ownBus;
    ownBus.AddCamera("cam");
    ownBus.AddFile("cam", name, "data");
    CCameraSession own;
    ASSERT_TRUE(own.Connect());
    ASSERT_TRUE(own.SetImageDirectory(folder.c_str()));
    ASSERT_TRUE(own.ProcessImages(images, freeKB, totalKB, true, false, false, nullptr));
    // At 259 the copy is written; at 260 no file appears and one failure is counted.
    EXPECT_EQ(fs::exists(folder + name), pathLength == 259);
    EXPECT_EQ(own.GetFailedDownloads(), pathLength == 259 ? 0 : 1);
    own.Disconnect();
  }
}

TEST_F(CameraSessionTest, NumbersARepeatedNameWithinOneTransferInsteadOfOverwriting) {
  // Two cards, CF and SD, whose pictures in different folders share names.
  bus.AddCamera("cam", R"({"volumes": [{"folder": "CF"}, {"folder": "SD"}]})");
  bus.AddFile("cam", "CF/DCIM/100CANON/IMG_0001.JPG", "cf-100");
  bus.AddFile("cam", "CF/DCIM/101CANON/IMG_0001.JPG", "cf-101");
  bus.AddFile("cam", "CF/DCIM/102CANON/IMG_0001 (2).JPG", "cf-102, named like a copy");
  bus.AddFile("cam", "CF/DCIM/103CANON/MVI_0001.MOV", "movie-1");
  bus.AddFile("cam", "CF/DCIM/104CANON/MVI_0001.MOV", "movie-2");
  bus.AddFile("cam", "SD/DCIM/100CANON/IMG_0001.JPG", "sd-100");
  pictures.write("IMG_0001.JPG", "from before the transfer");
  ConnectAndAim();

  // The second transfer finds every picture in place, "(n)" copies included.
  for (int transfer = 1; transfer <= 2; ++transfer) {
    SCOPED_TRACE(transfer);
    ASSERT_TRUE(Transfer());
    const TransferResults& results = session.GetTransferResults();
    EXPECT_EQ(results.Failed(), 0);
    EXPECT_EQ(results.copied, transfer == 1 ? 6 : 0);
    // On the second transfer all six are found under their numbered names instead of being copied
    // again.
    EXPECT_EQ(results.alreadyThere, transfer == 1 ? 0 : 6);
    // The older file keeps IMG_0001.JPG; cf-100 gets "(2)" and cf-101 "(3)". cf-102's own name
    // "IMG_0001 (2).JPG" is already taken by cf-100's copy, so it becomes "(2) (2)"; sd-100 gets
    // "(4)". The movies clash only with each other.
    EXPECT_EQ(FilesIn(pictures.path()),
              (std::vector<std::string>{"IMG_0001 (2) (2).JPG", "IMG_0001 (2).JPG",
                                        "IMG_0001 (3).JPG", "IMG_0001 (4).JPG", "IMG_0001.JPG",
                                        "MVI_0001 (2).MOV", "MVI_0001.MOV"}));
    EXPECT_EQ(ReadFileBytes(pictures / "IMG_0001.JPG"), "from before the transfer");
    EXPECT_EQ(ReadFileBytes(pictures / "IMG_0001 (2).JPG"), "cf-100");
    EXPECT_EQ(ReadFileBytes(pictures / "IMG_0001 (3).JPG"), "cf-101");
    EXPECT_EQ(ReadFileBytes(pictures / "IMG_0001 (2) (2).JPG"), "cf-102, named like a copy");
    EXPECT_EQ(ReadFileBytes(pictures / "IMG_0001 (4).JPG"), "sd-100");
    EXPECT_EQ(ReadFileBytes(pictures / "MVI_0001 (2).MOV"), "movie-2");
  }
}

std::int64_t ModifiedTime(const fs::path& file) {
  struct stat info {};
  // The file's modification time in whole seconds, or -1 when stat fails.
  return stat(file.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

std::string SidewaysJpeg(unsigned seed) {
  // A 32 × 16 noise picture with an Exif segment giving orientation 6, so turning makes it 16 ×
  // 32; the seed varies its bytes.
  return fixture::WithSegment(fixture::Encode(fixture::Noise(32, 16, 3, seed)),
                              fixture::ExifSegment(6));
}

TEST_F(CameraSessionTest, CopiesKeepTheCamerasTimeSoASecondTransferCopiesNothing) {
  struct Case {
    bool turnFirst;
    bool turnSecond;
  };
  // Turn in neither transfer, in both, or only in the first. A copy keeps the camera's item time
  // whether it was turned or not, and the second transfer must recognise both copies, a turned one
  // included, and leave their bytes as the first transfer left them.
  for (const Case c : {Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(std::to_string(c.turnFirst) + " then " + std::to_string(c.turnSecond));
    SimulatedBus ownBus;
    ownBus.AddCamera("cam", R"({"volumes": [{"items": [
        {"path": "SIDE.JPG", "time": 1500000000}, {"path": "PLAIN.JPG", "time": 1600000000}]}]})");
    const std::string sideways = SidewaysJpeg(3);
    ownBus.AddFile("cam", "SIDE.JPG", sideways);
    ownBus.AddFile("cam", "PLAIN.JPG", PictureBytes(2000));
    TempDir folder;
    CCameraSession own;
    ASSERT_TRUE(own.Connect());
    ASSERT_TRUE(own.SetImageDirectory(folder.folder().c_str()));

    ASSERT_TRUE(own.ProcessImages(images, freeKB, totalKB, true, false, c.turnFirst, nullptr));
    EXPECT_EQ(own.GetTransferResults().copied, 2);
    // Only a turned copy differs from the camera's bytes.
    EXPECT_EQ(ReadFileBytes(folder / "SIDE.JPG") != sideways, c.turnFirst) << "turned";
    EXPECT_EQ(ModifiedTime(folder / "SIDE.JPG"), 1500000000);
    EXPECT_EQ(ModifiedTime(folder / "PLAIN.JPG"), 1600000000);
    const std::optional<std::string> firstCopy = ReadFileBytes(folder / "SIDE.JPG");

    // With turning on again, a copy that was already turned must not be turned twice.
    ASSERT_TRUE(own.ProcessImages(images, freeKB, totalKB, true, false, c.turnSecond, nullptr));
    EXPECT_EQ(own.GetTransferResults().copied, 0);
    EXPECT_EQ(own.GetTransferResults().alreadyThere, 2);
    EXPECT_EQ(FilesIn(folder.path()), (std::vector<std::string>{"PLAIN.JPG", "SIDE.JPG"}));
    EXPECT_EQ(ReadFileBytes(folder / "SIDE.JPG"), firstCopy);
    own.Disconnect();
  }
}

TEST_F(CameraSessionTest, AFailedDownloadLeavesASameNamedSidewaysFileAsItWas) {
  // The read fails while turning is on and a sideways file of the same name exists. That file must
  // stay byte for byte, no renamed copy may be left, and the cause is a camera read.
  bus.AddCamera("cam", R"({"volumes": [{"items": [{"path": "IMG.JPG", "data_fails": true}]}]})");
  bus.AddFile("cam", "IMG.JPG", SidewaysJpeg(1));
  const std::string before = SidewaysJpeg(2);
  pictures.write("IMG.JPG", before);
  ConnectAndAim();
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, true, &receiver));
  EXPECT_EQ(ReadFileBytes(pictures / "IMG.JPG"), before);
  EXPECT_EQ(FilesIn(pictures.path()), std::vector<std::string>{"IMG.JPG"});
  EXPECT_EQ(session.GetTransferResults().MostCommonFailure(), TransferFailure::kCameraRead);
}

TEST_F(CameraSessionTest, SeveralCardsAreCountedTogetherUnderOneUpperBar) {
  // Two and then four cards, each of 2048000 bytes with 1024000 free and two files: 2000 and 1000
  // KB per card. The upper bar must make one run over all items, item × 100 / (2 × cards): for 2
  // cards 0, 25, 50, 75, 100; for 4 cards 0, 12, 25, 37, 50, 62, 75, 87, 100.
  for (const int cards : {2, 4}) {
    SCOPED_TRACE(cards);
    SimulatedBus ownBus;
    std::string volumes;
    for (int card = 0; card < cards; ++card) {
      volumes += std::string(card > 0 ? ", " : "") + R"({"folder": "C)" + std::to_string(card) +
                 R"(", "total": 2048000, "free": 1024000})";
      ownBus.AddFile("cam", "C" + std::to_string(card) + "/a" + std::to_string(card) + ".jpg", "a");
      ownBus.AddFile("cam", "C" + std::to_string(card) + "/b" + std::to_string(card) + ".jpg", "b");
    }
    ownBus.AddCamera("cam", R"({"volumes": [)" + volumes + "]}");
    TempDir folder;
    CCameraSession own;
    ASSERT_TRUE(own.Connect());
    ASSERT_TRUE(own.SetImageDirectory(folder.folder().c_str()));
    RecordingReceiver bars;
    ASSERT_TRUE(own.ProcessImages(images, freeKB, totalKB, true, false, false, &bars));
    EXPECT_EQ(images, 2 * cards);
    EXPECT_EQ(totalKB, 2000 * cards);
    EXPECT_EQ(freeKB, 1000 * cards);
    std::vector<int> upper;
    for (const auto& [images, image] : bars.calls)
      if (upper.empty() || upper.back() != images) upper.push_back(images);
    std::vector<int> expected{0};
    for (int item = 1; item < 2 * cards; ++item) expected.push_back(item * 100 / (2 * cards));
    expected.push_back(100);
    EXPECT_EQ(upper, expected) << "one run from 0 to 100";
    own.Disconnect();
  }
}

TEST_F(CameraSessionTest, ANameTakenByAnotherProgramDuringTheTransferIsKept) {
  // Takes b.jpg in the folder while a.jpg downloads, after the walk read the folder.
  class Intruder : public CProgressReceiver {
  public:
    explicit Intruder(fs::path file) : file_(std::move(file)) {}
    void ShowProgress(const WalkProgress&) override {
      // The second call comes during a.jpg's download, after the walk read the folder, so b.jpg
      // becomes taken between listing and writing. b's copy must then go to "b (2).jpg" without
      // overwriting, and still count as copied.
      if (++calls_ == 2) std::ofstream(file_) << "someone else's";
    }

  private:
    fs::path file_;
    int calls_ = 0;
  };
  bus.AddCamera("cam");
  bus.AddFile("cam", "a.jpg", "a");
  bus.AddFile("cam", "b.jpg", "b");
  ConnectAndAim();
  Intruder intruder(pictures / "b.jpg");
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, false, &intruder));
  EXPECT_EQ(ReadFileBytes(pictures / "b.jpg"), "someone else's");
  EXPECT_EQ(ReadFileBytes(pictures / "b (2).jpg"), "b");
  EXPECT_EQ(session.GetTransferResults().copied, 2);
  EXPECT_EQ(session.GetTransferResults().Failed(), 0);
}

TEST_F(CameraSessionTest, APictureWhoseNamesAreAllTakenMeanwhileSaysSo) {
  // Takes, while the picture downloads, the very name it is about to get: every time.
  class Intruder : public CProgressReceiver {
  public:
    explicit Intruder(const fs::path& folder) : folder_(folder) {}
    void ShowProgress(const WalkProgress& progress) override {
      const int imagePercent = progress.itemPercent;
      // Acts only mid-download (lower bar strictly between 0 and 100) and takes one name per call,
      // in the order b.jpg, "b (2).jpg", "b (3).jpg".
      if (imagePercent == 0 || imagePercent == 100 || names_.empty()) return;
      std::ofstream(folder_ / names_.front()) << "someone else's";
      names_.erase(names_.begin());
    }

  private:
    fs::path folder_;
    std::vector<std::string> names_{"b.jpg", "b (2).jpg", "b (3).jpg"};
  };
  bus.AddCamera("cam");
  bus.AddFile("cam", "b.jpg", "b");
  ConnectAndAim();
  Intruder intruder(pictures.path());
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, false, &intruder));
  EXPECT_EQ(FilesIn(pictures.path()),
            (std::vector<std::string>{"b (2).jpg", "b (3).jpg", "b.jpg"}));
  for (const std::string& name : FilesIn(pictures.path()))
    EXPECT_EQ(ReadFileBytes(pictures / name), "someone else's") << name;
  const TransferResults& results = session.GetTransferResults();
  // The test expects one failure with the names-taken cause, none of the three files holding the
  // camera's bytes, and the closing message to carry that cause's text.
  EXPECT_EQ(results.copied, 0);
  EXPECT_EQ(results.Failed(), 1);
  EXPECT_EQ(results.MostCommonFailure(), TransferFailure::kNamesTaken);
  EXPECT_NE(
      TransferMessage(results, pictures.folder()).find(FailureText(TransferFailure::kNamesTaken)),
      std::string::npos);
}

/// Changes a byte of `file` in place, keeping its size and times, as a failing disk would.
void DamageInPlace(const fs::path& file) {
  struct stat kept {};
  ASSERT_EQ(stat(file.c_str(), &kept), 0);
  {
    // The stream closes at the end of this block, before the times are put back, so a later flush
    // cannot change the modification time again.
    std::fstream damaged(file, std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(kept.st_size / 2);
    damaged.put('\x5A');
  }
  // Both times are restored to the nanosecond, so size and time checks cannot tell the change;
  // only reading the file can.
  const timespec times[2] = {kept.st_atim, kept.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

/// Kills `child` once `ready` holds (or after ten seconds, however long the child took to
/// start) and waits for it; false when it ended before it was killed.
bool KillOnceReady(pid_t child, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms until ready() or the ten-second deadline, then kills the child either way.
  while (!ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // True only when the kill ended the child; a child that exited first reports a normal exit.
  return WIFSIGNALED(status);
}

TEST_F(CameraSessionTest, ATransferKilledMidwayThenASecondOneLeavesJustThePicturesWhole) {
  // At 200000 bytes a second, each 100000-byte picture takes half a second, which leaves time to
  // kill the child inside the second one.
  bus.AddCamera("cam", R"({"bytes_per_second": 200000})");
  const std::vector<std::string> names = {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"};
  for (unsigned i = 0; i < names.size(); ++i)
    bus.AddFile("cam", "DCIM/" + names[i], PictureBytes(100000, i));
  ConnectAndAim();
  const pid_t child = fork();
  // The child runs the walk on its copy of the connected session and leaves through _exit, so it
  // never returns into the test.
  if (child == 0) _exit(Walk(true, false, nullptr) ? 0 : 1);
  // Killed once the first copy has its name, so inside the second picture (half a second at
  // this speed).
  EXPECT_TRUE(KillOnceReady(child, [&] { return fs::exists(pictures / names[0]); }))
      << "the transfer ended before it was killed";

  // The parent's session, still connected, transfers again. The folder must hold exactly the three
  // names, each whole, and the first picture, written by the killed child, is found instead of
  // copied.
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(FilesIn(pictures.path()), names);
  for (unsigned i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadFileBytes(pictures / names[i]), PictureBytes(100000, i)) << names[i];
  EXPECT_GE(session.GetTransferResults().alreadyThere, 1) << "the killed transfer's first copy";
}

/// What the import record at `path` says of each copy: "name:turn_pending", by name.
std::vector<std::string> TurnsPending(const fs::path& path) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  // Opens the record read-only; on any failure it returns what it has, possibly nothing. Rows read
  // "name:0" or "name:1", sorted by the whole text.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT copy_name || ':' || turn_pending FROM copies ORDER BY 1", -1,
                         &query, nullptr) == SQLITE_OK)
    while (sqlite3_step(query) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
  // sqlite3_finalize and sqlite3_close both accept null, so this cleanup runs on every path.
  sqlite3_finalize(query);
  sqlite3_close(db);
  return rows;
}

// A transfer killed while it turned its copies leaves them sideways; the next transfer with
// the option on turns them, while they hold what was recorded; one without leaves them so.
TEST_F(CameraSessionTest, ACopyWhoseTurnWasKilledIsTurnedByTheNextTransferThatTurns) {
  bus.AddCamera("cam");
  const std::string sideways = SidewaysJpeg(4);  // 32 x 16, to be shown 16 x 32
  for (const char* name : {"A.JPG", "B.JPG"}) bus.AddFile("cam", name, sideways);
  TempDir turning;  // where the child says which turns it holds
  const pid_t child = fork();
  if (child == 0) {
    // The child's hook marks each name it is asked to turn and then never returns, so the child is
    // killed while it holds both turns; the return only gives the lambda its type.
    CCameraSession killed([&](const char* path, const fileio::FileIdentity&) {
      turning.write(fs::path(path).filename(), "");
      for (;;) pause();
      return true;
    });
    // The child connects its own session; the parent's session connects only after the child is
    // gone.
    _exit(killed.Connect() && killed.SetImageDirectory(pictures.folder().c_str()) &&
                  killed.ProcessImages(images, freeKB, totalKB, true, false, true, nullptr)
              ? 0
              : 1);
  }
  // Both turns must be under way at once before the kill.
  ASSERT_TRUE(KillOnceReady(child, [&] { return FilesIn(turning.path()).size() == 2; }))
      << "the transfer ended before it was killed";
  const fs::path record = state / "pixferry" / "imports.db";
  // The record shows both copies with a turn still pending.
  EXPECT_EQ(TurnsPending(record), (std::vector<std::string>{"A.JPG:1", "B.JPG:1"}));

  ConnectAndAim();
  // Without turning, both copies are found and left sideways, and their pending marks stay.
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, false, &receiver));
  EXPECT_EQ(session.GetTransferResults().alreadyThere, 2);
  for (const char* name : {"A.JPG", "B.JPG"})
    EXPECT_EQ(ReadFileBytes(pictures / name), sideways) << name << " turned without the option";
  EXPECT_EQ(TurnsPending(record), (std::vector<std::string>{"A.JPG:1", "B.JPG:1"}));

  // B no longer holds the recorded copy, though its size and time say so: it is left alone.
  DamageInPlace(pictures / "B.JPG");
  const std::optional<std::string> damaged = ReadFileBytes(pictures / "B.JPG");
  // With turning on, A still holds what was recorded and is turned. B's changed byte is found by
  // reading, so B is left alone and counted as not turned.
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, true, &receiver));
  const TransferResults& results = session.GetTransferResults();
  EXPECT_EQ(results.copied, 0);
  EXPECT_EQ(results.alreadyThere, 2);
  EXPECT_EQ(results.notTurned, 1) << "B";
  const std::optional<fixture::Pixels> a = fixture::Decode(*ReadFileBytes(pictures / "A.JPG"));
  ASSERT_TRUE(a.has_value());
  // Turned upright, the 32 × 16 picture is 16 wide.
  EXPECT_EQ(a->width, 16);
  EXPECT_EQ(ReadFileBytes(pictures / "B.JPG"), damaged);
  // Only A's pending mark is cleared.
  EXPECT_EQ(TurnsPending(record), (std::vector<std::string>{"A.JPG:0", "B.JPG:1"}));

  // The turned copy is what the record holds now: found again and not turned twice.
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, true, &receiver));
  EXPECT_EQ(session.GetTransferResults().alreadyThere, 2);
  EXPECT_EQ(FilesIn(pictures.path()), (std::vector<std::string>{"A.JPG", "B.JPG"}));
}

// Temporary files of transfers that were killed go at the next transfer into the folder,
// which turns nothing here; anything else that looks like one stays.
TEST_F(CameraSessionTest, ATransferRemovesTheTemporaryFilesThatKilledTransfersLeft) {
  // A child that exits at once and is reaped gives a process id that no longer runs; the paused
  // child gives one that does.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const pid_t alive = fork();
  if (alive == 0) {
    for (;;) pause();
  }
  const std::string dead = std::to_string(gone);
  const std::string live = std::to_string(alive);
  // To be removed: a ".qbimage-" name with the dead id and a six-character ending, a ".cdsdk-"
  // name with the dead id, and a ".cdsdk-" name of six letters and digits without an id.
  const std::vector<std::string> removed = {".qbimage-" + dead + "-a1B2c3",
                                            ".cdsdk-" + dead + "-Zz9yX8", ".cdsdk-Q7x2Lm"};
  // To be kept: the same forms with a living id or this process's id, an extra ".jpg" ending,
  // endings of seven or five characters or with an underscore, and a ".qbimage-" name without an
  // id.
  const std::vector<std::string> kept = {".qbimage-" + live + "-a1B2c3",
                                         ".qbimage-" + std::to_string(getpid()) + "-a1B2c3",
                                         ".qbimage-" + dead + "-a1B2c3.jpg",
                                         ".cdsdk-abcdefg",
                                         ".cdsdk-abcde",
                                         ".cdsdk-ab_cde",
                                         ".qbimage-abcdef"};
  for (const std::string& name : removed) pictures.write(name, "partial");
  for (const std::string& name : kept) pictures.write(name, "someone's");
  TempDir outside;
  const fs::path target = outside.write("target.jpg", "not ours");
  // Links, a folder and a named pipe whose names have the removed forms must stay, and the link
  // target outside the folder must keep its bytes.
  fs::create_symlink(target, pictures / ".cdsdk-abcdef");
  fs::create_symlink(target, pictures / (".qbimage-" + dead + "-linkab"));
  fs::create_directory(pictures / ".cdsdk-folder");
  ASSERT_EQ(mkfifo((pictures / ".cdsdk-fifo12").c_str(), 0600), 0);
  bus.AddCamera("cam");
  bus.AddFile("cam", "IMG_0001.JPG", PictureBytes(1000));
  ConnectAndAim();

  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, false, &receiver));
  // The paused child is killed only after the transfer, so its id is alive throughout.
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
  EXPECT_EQ(session.GetTransferResults().copied, 1);
  for (const std::string& name : removed) EXPECT_FALSE(fs::exists(pictures / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(pictures / name)) << name;
  for (const std::string& name : std::vector<std::string>{
           ".cdsdk-abcdef", ".qbimage-" + dead + "-linkab", ".cdsdk-folder", ".cdsdk-fifo12"})
    EXPECT_TRUE(fs::symlink_status(pictures / name).type() != fs::file_type::not_found) << name;
  EXPECT_EQ(ReadFileBytes(target), "not ours");
}

// The check's reading of the import record, started beside the camera's opening, is still
// its own when the camera does not open; the next walk waits for it (ThreadSanitizer).
TEST_F(CameraSessionTest, AWalkAfterACheckWhoseCameraDidNotOpenWaitsForTheChecksReading) {
  // The camera refuses with a permission result, so the check's opening fails while its reading of
  // the record may still run; the next walk must not start before that reading ends.
  bus.AddCamera("cam", R"({"open_refusal": "permission"})");
  bus.AddFile("cam", "a.jpg", "a");
  ConnectAndAim();
  FolderCheck check;
  EXPECT_FALSE(session.CheckFolder(pictures.folder(), check));
  EXPECT_FALSE(Transfer());
  // Only the low 16 bits of the last open result are compared with CD_ERR_PERMISSION.
  EXPECT_EQ(session.GetLastOpenResult() & 0xFFFFu, CD_ERR_PERMISSION);
}

TEST_F(CameraSessionTest, FailedDownloadsStartFromZeroInEveryDownloadingWalk) {
  // Each transfer fails on its one item, so the count after the second must be 1, not 2.
  bus.AddCamera("cam", R"({"volumes": [{"items": [{"path": "a.jpg", "open_fails": true}]}]})");
  bus.AddFile("cam", "a.jpg", "a");
  ConnectAndAim();
  ASSERT_TRUE(Transfer());
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(session.GetFailedDownloads(), 1);
}

// An object whose events record whether they came through the pump.
class EventProbe : public QObject {
public:
  // User events are recorded with whether CMessagePump was pumping when they arrived, and
  // consumed; all others go on to QObject.
  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    deliveredWhilePumping.push_back(CMessagePump::IsPumping());
    return true;
  }
  std::vector<bool> deliveredWhilePumping;
};

TEST_F(CameraSessionTest, ProgressCallbackDispatchesPendingEventsDuringADownload) {
  // A Qt application must exist for posted events to be delivered.
  StandardDialogs::EnsureApplication();
  bus.AddCamera("cam");
  bus.AddFile("cam", "a.jpg", PictureBytes(100000));
  ConnectAndAim();
  EventProbe probe;
  // Posted before either walk; Qt takes ownership of the event.
  QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));

  ASSERT_TRUE(Count());
  // Counting must not dispatch the event; the transfer's progress must, exactly once and while
  // pumping.
  EXPECT_TRUE(probe.deliveredWhilePumping.empty()) << "counting dispatches nothing";
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(probe.deliveredWhilePumping, std::vector<bool>{true});
}

TEST_F(CameraSessionTest, AWalkShowsOnlyItsOwnReceiverItsItemsAndBytes) {
  // b's flags are 0, so it is not downloaded: a and c make 100000 + 300000 = 400000 bytes in all.
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "a.jpg"}, {"path": "b.jpg", "flags": 0}, {"path": "c.jpg"}]}]})");
  bus.AddFile("cam", "a.jpg", PictureBytes(100000));
  bus.AddFile("cam", "b.jpg", PictureBytes(200000));
  bus.AddFile("cam", "c.jpg", PictureBytes(300000));
  ConnectAndAim();
  ASSERT_TRUE(Transfer());

  const std::vector<WalkProgress>& shown = receiver.shown;
  ASSERT_GE(shown.size(), 3u);
  std::uint64_t before = 0;
  for (const WalkProgress& progress : shown) {
    EXPECT_GE(progress.bytesDone, before) << "bytes never go back";
    before = progress.bytesDone;
    EXPECT_LE(progress.bytesDone, progress.bytesTotal);
    // The first call comes before the camera is listed, with zero items and bytes.
    if (&progress == &shown.front()) continue;  // 0/0 before the camera is listed
    EXPECT_EQ(progress.itemCount, 3);
    EXPECT_EQ(progress.bytesTotal, 400000u) << "the flagged items";
    // At item index 2 (c), a's 100000 bytes must already be counted as done.
    if (progress.itemIndex == 2) {
      EXPECT_GE(progress.bytesDone, 100000u) << "a.jpg is done";
    }
  }
  EXPECT_EQ(shown.back().itemsPercent, 100);
  EXPECT_EQ(shown.back().bytesDone, 400000u);
  EXPECT_EQ(ProgressLine(shown.back()), "3 of 3") << "too short a transfer to measure";

  // A walk without a receiver shows nothing, not even to the receiver of the walk before.
  receiver.shown.clear();
  TempDir other;
  // A new folder, so a and c are copied again instead of being found.
  ASSERT_TRUE(session.SetImageDirectory(other.folder().c_str()));
  ASSERT_TRUE(Walk(true, false, nullptr));
  EXPECT_EQ(session.GetTransferResults().copied, 2);
  // A walk with a null receiver does not reuse the receiver of the walk before.
  EXPECT_TRUE(receiver.shown.empty());
}

TEST(TransferProgressCallback, ShowsItsThreadsCurrentWalkAndReturnsNonZeroOnlyToStopIt) {
  struct Case {
    int index;
    int count;
    int overall;
  };
  // overall = index × 100 / count: 3 of 4 gives 75, 1 of 3 gives 33. A count of 0 gives 0, and
  // INT_MAX of INT_MAX gives 100, though that product would not fit an int.
  const Case cases[] = {{0, 4, 0}, {3, 4, 75}, {1, 3, 33}, {2, 0, 0}, {INT_MAX, INT_MAX, 100}};
  RecordingReceiver receiver;
  std::atomic<bool> stop{false};
  // With no walk on this thread the callback shows nothing and returns 0.
  EXPECT_EQ(TransferProgressCallback(42, 7, 9), 0u) << "no walk, nothing to show";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
    // Constructing a walk makes it this thread's current walk until it is destroyed. The
    // callback's first argument is shown as the lower bar; the upper bar comes from the walk's
    // item.
    CCameraWalk walk(&receiver, stop);
    walk.SetItems(c.count, 0);
    walk.AtItem(c.index, 0);
    // Cleared after SetItems and AtItem, so only the callback's own showing is compared.
    receiver.calls.clear();
    EXPECT_EQ(TransferProgressCallback(42, 7, 9), 0u);
    EXPECT_EQ(receiver.calls, (Calls{{c.overall, 42}}));
  }

  CCameraWalk outer(&receiver, stop);
  {
    // A walk started from a window event the callback dispatches has the callback to itself.
    RecordingReceiver inner;
    // Stop is set from the start, so the callback returns non-zero while this walk is current.
    const std::atomic<bool> innerStop{true};
    CCameraWalk nested(&inner, innerStop);
    receiver.calls.clear();
    // The nested walk takes over: its receiver gets the call, and the outer one gets none.
    EXPECT_NE(TransferProgressCallback(42, 7, 9), 0u);
    EXPECT_EQ(inner.calls.size(), 1u);
    EXPECT_TRUE(receiver.calls.empty());
  }
  EXPECT_EQ(TransferProgressCallback(42, 7, 9), 0u) << "the outer walk is current again";
  EXPECT_EQ(receiver.calls.size(), 1u);
  CCameraWalk* onAnotherThread = &outer;
  // Another thread has no current walk even while `outer` lives here; the pointer starts non-null,
  // so null proves the thread wrote it.
  std::thread([&] { onAnotherThread = CCameraWalk::Current(); }).join();
  EXPECT_EQ(onAnotherThread, nullptr) << "a walk belongs to its thread";
  // Setting the outer walk's stop flag now makes the callback ask to stop.
  stop = true;
  EXPECT_NE(TransferProgressCallback(42, 7, 9), 0u);
}

/// Calls `action` from the progress of the download at `itemIndex` once it reaches `percent`.
class ActingReceiver : public CProgressReceiver {
public:
  ActingReceiver(int itemIndex, int percent, std::function<void()> action)
      : m_itemIndex(itemIndex), m_percent(percent), m_action(std::move(action)) {}
  void ShowProgress(const WalkProgress& progress) override {
    // Acts once, at the first progress of that item at or past the percent.
    if (!m_acted && progress.itemIndex == m_itemIndex && progress.itemPercent >= m_percent) {
      m_acted = true;
      m_action();
    }
  }

private:
  int m_itemIndex;
  int m_percent;
  std::function<void()> m_action;
  bool m_acted = false;
};

TEST_F(CameraSessionTest, AStoppedTransferKeepsWhatItWroteAndLeavesNothingOfTheRest) {
  struct Case {
    int item;
    int percent;  // 99: the download is under way; 100: its picture is complete
    int copied;
  };
  // Stopping while item 0 is at 99% keeps nothing; at item 2 or 3 it keeps the items before it; at
  // item 1 once it has reached 100% it keeps that picture too, so two. The folder holds only whole
  // copies, the camera keeps everything, and nothing counts as failed.
  const Case cases[] = {{0, 99, 0}, {2, 99, 2}, {3, 99, 3}, {1, 100, 2}};
  const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
  bus.AddCamera("cam");
  for (const std::string& name : names) bus.AddFile("cam", name, PictureBytes(5000));
  ConnectAndAim();
  for (const Case& c : cases) {
    SCOPED_TRACE("stop at item " + std::to_string(c.item) + ", " + std::to_string(c.percent) + "%");
    TempDir folder;
    // A fresh folder for each case, so copies from earlier cases are not found.
    ASSERT_TRUE(session.SetImageDirectory(folder.folder().c_str()));
    ActingReceiver stopper(c.item, c.percent, [&] { session.RequestStop(); });
    ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, true, &stopper));
    EXPECT_TRUE(session.GetTransferResults().stopped);
    EXPECT_EQ(session.GetTransferResults().copied, c.copied);
    EXPECT_EQ(session.GetFailedDownloads(), 0);
    EXPECT_EQ(FilesIn(folder.path()),
              std::vector<std::string>(names.begin(), names.begin() + c.copied));
    EXPECT_EQ(FilesIn(bus.path() / "cam"), names) << "the camera keeps every picture";
  }
  ASSERT_TRUE(session.SetImageDirectory(pictures.folder().c_str()));
  // The next transfer runs to the end and copies all four into another folder.
  ASSERT_TRUE(Transfer());
  EXPECT_FALSE(session.GetTransferResults().stopped) << "a stop ends one transfer, not the next";
  EXPECT_EQ(session.GetTransferResults().copied, 4);
}

TEST_F(CameraSessionTest, AnEraseAfterATransferDeletesOnlyCopiesVerifiedInTheFolder) {
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "A.JPG"}, {"path": "B.JPG", "data_fails": true}, {"path": "C.JPG"},
      {"path": "D.JPG"}, {"path": "D.XMP", "data_fails": true}, {"path": "E.JPG", "info_fails": true},
      {"path": "F.JPG", "flags": 0}]}]})");
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG", "D.XMP", "E.JPG", "F.JPG"})
    bus.AddFile("cam", name, PictureBytes(20000, name[0]));
  // C's copy goes bad on the disk once written, its size and time kept: only reading it
  // back tells. The hook runs on the worker, before the transfer returns.
  CCameraSession own([](const char* path, const fileio::FileIdentity&) {
    // The hook returns true as if it had turned the file, after damaging C.
    if (fs::path(path).filename() == "C.JPG") DamageInPlace(path);
    return true;
  });
  ASSERT_TRUE(own.Connect());
  ASSERT_TRUE(own.SetImageDirectory(pictures.folder().c_str()));
  // Downloads, erases and turns in one walk.
  ASSERT_TRUE(own.ProcessImages(images, freeKB, totalKB, true, true, true, &receiver));

  EXPECT_EQ(own.GetTransferResults().copied, 3) << "A, C and D";
  EXPECT_EQ(FilesIn(bus.path() / "cam"),
            (std::vector<std::string>{"B.JPG", "C.JPG", "D.JPG", "D.XMP", "E.JPG", "F.JPG",
                                      "camera.json"}))
      << "failed (B, D.XMP), damaged (C), parted from its side file (D), not described (E), "
         "not flagged (F)";
  const EraseResults& erased = own.GetEraseResults();
  // The test expects A alone to be erased, four to be kept and one not erased.
  EXPECT_EQ(erased.erased, 1);
  EXPECT_EQ(erased.kept, 4);
  EXPECT_EQ(erased.notErased, 1);
  own.Disconnect();
}

TEST_F(CameraSessionTest, AStoppedTransferDeletesNothingFromTheCamera) {
  const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg"};
  bus.AddCamera("cam");
  for (const std::string& name : names) bus.AddFile("cam", name, PictureBytes(5000));
  ConnectAndAim();
  // Stops as item 1 starts (0%): a is already copied, yet nothing is erased, not even a.
  ActingReceiver stopper(1, 0, [&] { session.RequestStop(); });
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, true, false, &stopper));
  EXPECT_TRUE(session.GetTransferResults().stopped);
  EXPECT_EQ(FilesIn(pictures.path()), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(FilesIn(bus.path() / "cam"), names) << "not even the copied picture";
  EXPECT_EQ(session.GetEraseResults().erased, 0);
}

TEST_F(CameraSessionTest, TurnsEachPictureWhileTheNextDownloadsAndAllBeforeTheWalkReturns) {
  bus.AddCamera("cam");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) bus.AddFile("cam", name, PictureBytes(5000));
  std::mutex mutex;
  std::condition_variable changed;
  bool secondDownloading = false;
  bool overlapped = false;
  std::vector<std::string> turned;
  std::set<std::thread::id> turningThreads;
  CCameraSession turning([&](const char* path, const fileio::FileIdentity&) {
    const std::string name = fs::path(path).filename();
    std::unique_lock lock(mutex);
    // Picture a waits for the download of b: with the turning on the downloading thread
    // this would wait in vain.
    if (name == "a.jpg")
      overlapped =
          changed.wait_for(lock, std::chrono::seconds(5), [&] { return secondDownloading; });
    // c's turn sleeps 100 ms with the lock released, so the walk must wait for a late turn before
    // it returns.
    if (name == "c.jpg") {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      lock.lock();
    }
    turned.push_back(name);
    turningThreads.insert(std::this_thread::get_id());
    // b reports a failed turn and is counted as not turned.
    return name != "b.jpg";
  });
  // Signals at 1% of item 1, which is what a's turn waits for. If turning ran on the downloading
  // thread, b could not start and the wait would time out.
  ActingReceiver watcher(1, 1, [&] {
    std::lock_guard lock(mutex);
    secondDownloading = true;
    changed.notify_all();
  });
  ASSERT_TRUE(turning.Connect());
  ASSERT_TRUE(turning.SetImageDirectory(pictures.folder().c_str()));
  ASSERT_TRUE(turning.ProcessImages(images, freeKB, totalKB, true, false, true, &watcher));
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(overlapped) << "a was not turned while b downloaded";
    std::sort(turned.begin(), turned.end());
    EXPECT_EQ(turned, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    // No turn ran on the test thread.
    EXPECT_FALSE(turningThreads.contains(std::this_thread::get_id()));
  }
  EXPECT_EQ(turning.GetTransferResults().notTurned, 1);
  EXPECT_EQ(turning.GetTransferResults().copied, 3);

  // Without the option nothing is turned, and the count starts afresh.
  ASSERT_TRUE(turning.ProcessImages(images, freeKB, totalKB, true, false, false, &watcher));
  EXPECT_EQ(turning.GetTransferResults().notTurned, 0);
  turning.Disconnect();
}

// A camera that delivers faster than one processor turns: the next picture is turned beside
// the one still being turned, on threads that give way to the window.
TEST_F(CameraSessionTest, TurnsSeveralPicturesAtOnceAtALowPriority) {
  bus.AddCamera("cam");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) bus.AddFile("cam", name, PictureBytes(5000));
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int mostAtOnce = 0;
  // Starts at 20, above any niceness a thread can have, so the first turn's value replaces it. On
  // Linux, getpriority with PRIO_PROCESS and 0 gives the calling thread's niceness.
  int lowestNiceness = 20;
  CCameraSession turning([&](const char*, const fileio::FileIdentity&) {
    std::unique_lock lock(mutex);
    lowestNiceness = std::min(lowestNiceness, getpriority(PRIO_PROCESS, 0));
    mostAtOnce = std::max(mostAtOnce, ++running);
    changed.notify_all();
    // Each turn lasts until another runs beside it (or the wait gives up).
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return mostAtOnce > 1; });
    --running;
    return true;
  });
  ASSERT_TRUE(turning.Connect());
  ASSERT_TRUE(turning.SetImageDirectory(pictures.folder().c_str()));
  ASSERT_TRUE(turning.ProcessImages(images, freeKB, totalKB, true, false, true, &receiver));
  std::lock_guard lock(mutex);
  // At least two turns overlapped, and the turning threads ran at a higher niceness than the test
  // thread.
  EXPECT_GE(mostAtOnce, 2);
  EXPECT_GT(lowestNiceness, getpriority(PRIO_PROCESS, 0)) << "the window's thread goes first";
  EXPECT_EQ(turning.GetTransferResults().notTurned, 0);
  turning.Disconnect();
}

// Another program (a sync tool, a second importer) renames its own JPEG over a fresh copy
// before the worker turns it: that file is left as it is and counts as not turned.
TEST_F(CameraSessionTest, OnlyTheCopyTheTransferWroteIsTurned) {
  bus.AddCamera("cam");
  const std::string sideways =
      fixture::WithSegment(fixture::Encode(fixture::Noise(48, 32, 3)), fixture::ExifSegment(6));
  for (const char* name : {"a.jpg", "b.jpg"}) bus.AddFile("cam", name, sideways);
  // Another program's JPEG, 32 × 16 with orientation 8.
  const std::string foreign =
      fixture::WithSegment(fixture::Encode(fixture::Noise(32, 16, 3, 7)), fixture::ExifSegment(8));
  CCameraSession racing([&](const char* path, const fileio::FileIdentity& copy) {
    // For a.jpg the hook renames that file over the fresh copy before the real adjuster runs.
    // Adjust gets the copy's identity, and the test expects it to leave alone a file that is not
    // that copy.
    if (fs::path(path).filename() == "a.jpg") {
      const fs::path other = fs::path(path).parent_path() / ".sync-tmp";
      fixture::WriteFile(other.string(), foreign);
      fs::rename(other, path);
    }
    return COrientationAdjuster::Adjust(path, copy);
  });
  ASSERT_TRUE(racing.Connect());
  ASSERT_TRUE(racing.SetImageDirectory(pictures.folder().c_str()));
  ASSERT_TRUE(racing.ProcessImages(images, freeKB, totalKB, true, false, true, &receiver));
  EXPECT_EQ(racing.GetTransferResults().copied, 2);
  EXPECT_EQ(racing.GetTransferResults().notTurned, 1);
  EXPECT_EQ(ReadFileBytes(pictures / "a.jpg"), foreign) << "another program's file, untouched";
  const auto b = fixture::Decode(*ReadFileBytes(pictures / "b.jpg"));
  ASSERT_TRUE(b);
  // b, 48 × 32 and sideways, is 32 wide once turned.
  EXPECT_EQ(b->width, 32) << "the transfer's own copy is turned";
  racing.Disconnect();
}

TEST_F(CameraSessionTest, EveryWrittenSidewaysPictureIsUprightWhenTheWalkReturns) {
  // Real turning on the worker: 48 x 32 pictures stored sideways (orientation 6).
  bus.AddCamera("cam");
  const std::string sideways =
      fixture::WithSegment(fixture::Encode(fixture::Noise(48, 32, 3)), fixture::ExifSegment(6));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) bus.AddFile("cam", name, sideways);
  // d.jpg has an Exif segment but no picture that can be decoded, so its turn fails and is
  // counted.
  bus.AddFile("cam", "d.jpg", fixture::WithSegment("\xFF\xD8 damaged", fixture::ExifSegment(6)));
  ConnectAndAim();
  ASSERT_TRUE(session.ProcessImages(images, freeKB, totalKB, true, false, true, &receiver));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    SCOPED_TRACE(name);
    const std::optional<fixture::Pixels> turned =
        fixture::Decode(fixture::ReadFile(pictures.folder() + name));
    ASSERT_TRUE(turned.has_value());
    // A 48 × 32 picture is turned to 32 wide and 48 high.
    EXPECT_EQ(turned->width, 32);
    EXPECT_EQ(turned->height, 48);
  }
  EXPECT_EQ(session.GetTransferResults().notTurned, 1) << "the damaged picture";
}

TEST_F(CameraSessionTest, FollowsCamerasPluggedAndUnpluggedWhileConnected) {
  bus.AddCamera("b-cam");
  ConnectAndAim();
  EXPECT_FALSE(session.CamerasMayHaveChanged());
  bus.AddFile("b-cam", "IMG_0001.JPG", "x");
  // A file added to a known camera does not count as a change.
  EXPECT_FALSE(session.CamerasMayHaveChanged()) << "a new picture is no new camera";

  bus.AddCamera("a-cam");
  EXPECT_TRUE(session.CamerasMayHaveChanged());
  // Relisting puts a-cam at index 0, so the selection, b-cam at 0 before, must move to 1.
  ASSERT_TRUE(session.RelistDevices());
  EXPECT_FALSE(session.CamerasMayHaveChanged());
  EXPECT_EQ(session.GetDeviceCount(), 2);
  EXPECT_STREQ(session.GetDeviceName(session.GetSelectedDevice()), "b-cam")
      << "the selection follows its camera to its new index";

  bus.RemoveCamera("a-cam");
  EXPECT_TRUE(session.CamerasMayHaveChanged());
  ASSERT_TRUE(session.RelistDevices());
  EXPECT_EQ(session.GetDeviceCount(), 1);
  EXPECT_EQ(session.GetSelectedDevice(), 0);

  bus.AddCamera("c-cam");
  bus.RemoveCamera("b-cam");
  EXPECT_TRUE(session.CamerasMayHaveChanged());
  // When the selected camera is gone, relisting fails and disconnects.
  EXPECT_FALSE(session.RelistDevices()) << "the selected camera is gone";
  EXPECT_FALSE(session.IsConnected());
}

void SetModifiedTime(const fs::path& file, std::int64_t seconds) {
  // Access and modification time both set to the given whole second.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST_F(CameraSessionTest, EverythingShotIsCopiedCountedAndErasedAndOtherFilesStay) {
  bus.AddCamera("cam");
  // Seven shot files: images in three formats, two movies, and two side files (an XMP and a THM)
  // that go with the picture or movie of the same stem.
  const std::vector<std::string> shot = {
      "DCIM/100CANON/IMG_0001.CR2",  "DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/IMG_0001.XMP",
      "DCIM/100CANON/IMG_0002.HEIC", "DCIM/100CANON/MVI_0003.MOV", "DCIM/100CANON/MVI_0003.THM",
      "DCIM/101CANON/MVI_0004.MP4"};
  // Left alone: a sound, a text file, a "._" file and a file outside DCIM.
  const std::vector<std::string> left = {"DCIM/100CANON/SND_0005.WAV", "DCIM/100CANON/NOTES.TXT",
                                         "DCIM/100CANON/._IMG_0001.JPG", "MISC/CAMERA.DAT"};
  std::uint64_t shotBytes = 0;
  for (std::size_t i = 0; i < shot.size(); ++i) {
    bus.AddFile("cam", shot[i], PictureBytes(1000 + i, static_cast<unsigned>(i)));
    // shotBytes = 1000 + 1001 + … + 1006 = 7021.
    shotBytes += 1000 + i;
  }
  for (const std::string& path : left) bus.AddFile("cam", path, "not shot");
  ConnectAndAim();

  ASSERT_TRUE(Count());
  // Counting gives 5, because side files are not counted as images.
  EXPECT_EQ(images, 5) << "pictures and movies; their side files go with them";
  FolderCheck before;
  ASSERT_TRUE(session.CheckFolder(pictures.folder(), before));
  EXPECT_EQ(before.pictures, 5);
  EXPECT_EQ(before.notInFolder, 5);
  // Before the transfer all five pictures are missing, and the byte count includes the side files.
  EXPECT_EQ(before.bytesNotInFolder, shotBytes) << "the free-space check counts every file";

  ASSERT_TRUE(Transfer());
  const TransferResults& results = session.GetTransferResults();
  // Seven copied, which the message splits into 3 images, 2 videos and 2 side files.
  EXPECT_EQ(results.copied, 7);
  EXPECT_EQ(results.copiedKinds.videos, 2);
  EXPECT_EQ(results.copiedKinds.sideFiles, 2);
  EXPECT_NE(
      TransferMessage(results, "F/").find("\n3 images, 2 videos and 2 side files were copied."),
      std::string::npos)
      << TransferMessage(results, "F/");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < shot.size(); ++i) {
    const std::string name = fs::path(shot[i]).filename();
    names.push_back(name);
    EXPECT_EQ(ReadFileBytes(pictures / name), PictureBytes(1000 + i, static_cast<unsigned>(i)));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(FilesIn(pictures.path()), names) << "nothing else is copied";

  FolderCheck after;
  ASSERT_TRUE(session.CheckFolder(pictures.folder(), after));
  // After the transfer nothing is missing; erasing then removes the seven and leaves the four
  // others.
  EXPECT_EQ(after.notInFolder, 0);
  ASSERT_TRUE(Erase());
  EXPECT_EQ(session.GetEraseResults().erased, 7);
  EXPECT_EQ(session.GetEraseResults().erasedKinds.videos, 2);
  for (const std::string& path : shot) EXPECT_FALSE(fs::exists(bus.path() / "cam" / path)) << path;
  for (const std::string& path : left) EXPECT_TRUE(fs::exists(bus.path() / "cam" / path)) << path;
}

TEST_F(CameraSessionTest, WithoutARecordOnlyAFileOfTheSameSecondAndSizeIsThePicture) {
  constexpr std::int64_t kShot = 1500000000;
  const std::string picture = SidewaysJpeg(7);
  const struct {
    const char* what;
    const char* name;
    std::string content;
    std::int64_t time;
    bool there;
  } cases[] = {
      {"untouched copy", "IMG.JPG", picture, kShot, true},
      {"untouched (n) copy", "IMG (3).JPG", picture, kShot, true},
      {"same size and second, other bytes", "IMG.JPG", PictureBytes(picture.size(), 9), kShot,
       true},
      {"EXIF-less picture of the same second", "IMG.JPG",
       fixture::Encode(fixture::Noise(16, 32, 3)), kShot, false},
      {"same size, another second", "IMG.JPG", picture, kShot + 1, false},
      {"same size and second, another name", "OTHER.JPG", picture, kShot, false},
  };
  // Each case puts one file in a fresh folder, with no record; the camera's item is IMG.JPG of
  // second 1500000000. A same-named or "(n)" file of that second and size counts as the picture
  // even with other bytes; another second, another name or another picture does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimulatedBus ownBus;
    ownBus.AddCamera("cam",
                     R"({"volumes": [{"items": [{"path": "IMG.JPG", "time": 1500000000}]}]})");
    ownBus.AddFile("cam", "IMG.JPG", picture);
    TempDir folder;
    SetModifiedTime(folder.write(c.name, c.content), c.time);
    CCameraSession own;
    ASSERT_TRUE(own.Connect());
    ASSERT_TRUE(own.SetImageDirectory(folder.folder().c_str()));
    ASSERT_TRUE(own.ProcessImages(images, freeKB, totalKB, true, false, false, nullptr));
    EXPECT_EQ(own.GetTransferResults().alreadyThere, c.there ? 1 : 0);
    EXPECT_EQ(own.GetTransferResults().copied, c.there ? 0 : 1);
    // The folder's file is never touched. When it is not recognised, the picture is copied beside
    // it, to "IMG (2).JPG" if IMG.JPG is taken.
    EXPECT_EQ(ReadFileBytes(folder / c.name), c.content) << "the file in the folder is kept";
    if (!c.there) {
      const std::string copy = std::string(c.name) == "IMG.JPG" ? "IMG (2).JPG" : "IMG.JPG";
      EXPECT_EQ(ReadFileBytes(folder / copy), picture);
    }
    own.Disconnect();
  }
}

TEST_F(CameraSessionTest, ARecordedCopyCountsOnlyWhereTheRecordPutItAsItWasLeft) {
  bus.AddCamera("cam", R"({"volumes": [{"items": [{"path": "IMG.JPG", "time": 1500000000}]}]})");
  bus.AddFile("cam", "IMG.JPG", PictureBytes(3000));
  ConnectAndAim();
  ASSERT_TRUE(Transfer());
  ASSERT_EQ(FilesIn(pictures.path()), std::vector<std::string>{"IMG.JPG"});

  // Renamed by the user: no longer where the record put it, so copied again, although a
  // file of that size and second is there under a copy's name.
  fs::rename(pictures / "IMG.JPG", pictures / "IMG (2).JPG");
  // The renamed file keeps the recorded copy's size and second but is not where the record put it,
  // so the picture is copied again as IMG.JPG.
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(session.GetTransferResults().copied, 1);
  EXPECT_EQ(FilesIn(pictures.path()), (std::vector<std::string>{"IMG (2).JPG", "IMG.JPG"}));

  // Rewritten with the size and second kept (an editor that keeps times): the time to the
  // nanosecond tells.
  pictures.write("IMG.JPG", PictureBytes(3000, 9));
  // Same size and second as the recorded copy but 5 ns past it; the record's exact time tells the
  // file has changed, so the next copy goes to "IMG (3).JPG".
  const timespec times[2] = {{1500000000, 5}, {1500000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, (pictures / "IMG.JPG").c_str(), times, 0), 0);
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(session.GetTransferResults().copied, 1);
  EXPECT_EQ(ReadFileBytes(pictures / "IMG (3).JPG"), PictureBytes(3000));
  // That copy is now the recorded one and unchanged, so nothing is copied.
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(session.GetTransferResults().copied, 0) << "the newest copy is as it was left";

  // Another program empties the record: the session sees it at its next walk, and the
  // renamed copy, untouched, is the picture again.
  sqlite3* other = nullptr;
  // A second connection empties the copies table; the session reads the record again at its next
  // walk.
  ASSERT_EQ(sqlite3_open((state / "pixferry" / "imports.db").c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "DELETE FROM copies", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  fs::remove(pictures / "IMG.JPG");
  fs::remove(pictures / "IMG (3).JPG");
  // With no record, "IMG (2).JPG", of the picture's size and second, is recognised by name, size
  // and second.
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(session.GetTransferResults().copied, 0);
  EXPECT_EQ(FilesIn(pictures.path()), std::vector<std::string>{"IMG (2).JPG"});
}

TEST_F(CameraSessionTest, EraseChecksReadEveryRecordedCopyBackAndCountTheChangedOnes) {
  StandardDialogs::EnsureApplication();
  bus.AddCamera("cam");
  for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"})
    bus.AddFile("cam", std::string("DCIM/") + name, PictureBytes(300000, name[0]));
  bus.AddFile("cam", "DCIM/D.XMP", "<x:xmpmeta/>");
  ConnectAndAim();
  ASSERT_TRUE(Transfer());
  ASSERT_EQ(session.GetTransferResults().copied, 5);

  // B damaged in place, its size and time kept; C shortened; D's side file gone.
  struct stat kept {};
  ASSERT_EQ(stat((pictures / "B.JPG").c_str(), &kept), 0);
  {
    std::fstream damaged(pictures / "B.JPG", std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites a byte in the middle of B and restores its times, so only reading it back can
    // tell.
    damaged.seekp(150000);
    damaged.put('\x5A');
  }
  const timespec times[2] = {kept.st_atim, kept.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (pictures / "B.JPG").c_str(), times, 0), 0);
  // C shortened and D's side file removed.
  fs::resize_file(pictures / "C.JPG", 1000);
  fs::remove(pictures / "D.XMP");

  FolderCheck byRecord;
  // Checking by record sees only sizes and missing side files: C and D.
  ASSERT_TRUE(session.CheckFolder(pictures.folder(), byRecord));
  EXPECT_EQ(byRecord.pictures, 4);
  EXPECT_EQ(byRecord.notInFolder, 2) << "C by its size, D by its side file";

  EventProbe probe;
  QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
  RecordingReceiver bars;
  FolderCheck readBack;
  // Reading back finds B as well. While reading, the pump dispatches the posted event, and the
  // bars stay within 0..100 and end at (0,0).
  ASSERT_TRUE(session.CheckFolder(pictures.folder(), readBack, CopyCheck::kReadBack, &bars));
  EXPECT_EQ(readBack.pictures, 4);
  EXPECT_EQ(readBack.notInFolder, 3) << "B's content changed";
  EXPECT_EQ(probe.deliveredWhilePumping, std::vector<bool>{true}) << "the window answers";
  ASSERT_FALSE(bars.calls.empty());
  EXPECT_EQ(bars.calls.back(), std::make_pair(0, 0)) << "the bars are left empty";
  EXPECT_TRUE(std::all_of(bars.calls.begin(), bars.calls.end(), [](const auto& call) {
    return call.first >= 0 && call.first <= 100 && call.second >= 0 && call.second <= 100;
  }));
}

TEST_F(CameraSessionTest, ADamagedRecordIsMovedAsideAndTheTransferGoesOnWithoutIt) {
  const fs::path record = state / "pixferry" / "imports.db";
  fs::create_directories(record.parent_path());
  // 8192 'X' bytes are not a database, so the record cannot be opened as one.
  std::ofstream(record) << std::string(8192, 'X');
  bus.AddCamera("cam");
  bus.AddFile("cam", "A.JPG", "a");
  pictures.write("A.JPG", "another picture of that name");
  ConnectAndAim();

  // The warning goes to stderr, which is captured to look for "damaged".
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Transfer());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("damaged"), std::string::npos) << said;
  EXPECT_EQ(session.GetTransferResults().copied, 1);
  // A.JPG is taken by another picture and no record says otherwise, so the copy becomes "A
  // (2).JPG".
  EXPECT_EQ(ReadFileBytes(pictures / "A (2).JPG"), "a");
  std::vector<std::string> aside;
  // The damaged file is moved to exactly one name starting "imports.db.damaged-", with its bytes
  // intact.
  for (const std::string& name : FilesIn(record.parent_path()))
    if (name.starts_with("imports.db.damaged-")) aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFileBytes(record.parent_path() / aside[0]), std::string(8192, 'X'));

  // The first transfer started a new record, so the second finds the copy.
  ASSERT_TRUE(Transfer());
  EXPECT_EQ(session.GetTransferResults().copied, 0) << "the new record knows the copy";
}

TEST_F(CameraSessionTest, TheClosingMessageNamesEachCause) {
  const struct {
    const char* item;
    rlim_t fileSizeLimit;
    TransferFailure failure;
    const char* text;
  } cases[] = {
      {R"({"path": "A.JPG", "read_denied": true})", RLIM_INFINITY, TransferFailure::kReadDenied,
       "1 image could not be copied, because a file on the camera could not be read: permission "
       "denied."},
      {R"({"path": "A.JPG", "data_fails": true})", RLIM_INFINITY, TransferFailure::kCameraRead,
       "1 image could not be copied, because a file on the camera could not be read."},
      {R"({"path": "A.JPG"})", 200000, TransferFailure::kDiskWrite,
       "1 image could not be copied, because the copy could not be written to the disk."},
      {R"({"path": "A.JPG", "open_fails": true})", RLIM_INFINITY, TransferFailure::kCameraFailed,
       "1 image could not be copied, because the camera refused the request."},
      {R"({"path": "A.MOV", "data_fails": true})", RLIM_INFINITY, TransferFailure::kCameraRead,
       "1 video could not be copied, because a file on the camera could not be read."},
  };
  // Each case lists one item on the camera; A.JPG and A.MOV both exist, and only the listed one is
  // used. The causes: read denied, a failed data read, a failed disk write (a 200000-byte size
  // limit against a 1000000-byte copy) and a refused open; a failing movie is called a video.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    SimulatedBus ownBus;
    ownBus.AddCamera("cam", std::string(R"({"volumes": [{"items": [)") + c.item + "]}]}");
    ownBus.AddFile("cam", "A.JPG", PictureBytes(1000000));
    ownBus.AddFile("cam", "A.MOV", PictureBytes(1000000));
    TempDir folder;
    CCameraSession own;
    ASSERT_TRUE(own.Connect());
    ASSERT_TRUE(own.SetImageDirectory(folder.folder().c_str()));
    {
      // The limit holds only during the walk and is lifted before the checks.
      const ScopedFileSizeLimit limit(c.fileSizeLimit);
      ASSERT_TRUE(own.ProcessImages(images, freeKB, totalKB, true, false, false, nullptr));
    }
    EXPECT_EQ(own.GetTransferResults().MostCommonFailure(), c.failure);
    const std::string message = TransferMessage(own.GetTransferResults(), folder.folder());
    EXPECT_NE(message.find(c.text), std::string::npos) << message;
    // Whatever the cause, no partial copy remains in the folder.
    EXPECT_TRUE(FilesIn(folder.path()).empty());
    own.Disconnect();
  }
}

}  // namespace
