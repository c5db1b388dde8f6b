/*
 * Exercises the camera SDK's C interface against a simulated bus: a temporary folder holding one
 * folder per camera, each with an optional camera.json description. The fixture starts the SDK
 * before each test and finishes it after, so no handle carries over between tests. Its helpers
 * walk the SDK's enumerations in the required order (reset, count, next until a result other than
 * CD_OK, release) and check the reported count against what was walked. Download opens an item,
 * gets its picture handle, copies with a progress callback that reports into globals, and closes
 * the item.
 */
#include "cdsdk/cdsdk.h"
#include "fileio/ContentHash.h"

#include "PrivateMountNamespace.h"
#include "ScopedEnv.h"
#include "ScopedFileSizeLimit.h"
#include "SimulatedBus.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// Starts the SDK for one test and finishes it afterwards.
class CameraSdk : public ::testing::Test {
protected:
  // The version record carries its own size; a record of another size is refused with
  // CD_ERR_VERSION.
  void SetUp() override {
    CDVersionRecord version{};
    version.size = sizeof version;
    version.major = 6;
    ASSERT_EQ(CDStartSDK(&version, 0), CD_OK);
  }
  // Its result is not checked, so tests that already finished the SDK, after which a second finish
  // answers CD_ERR_NOT_STARTED, still tear down.
  void TearDown() override { CDFinishSDK(); }

  // The count is read before walking and must equal the records walked; the walk ends at the first
  // result other than CD_OK, and each stored record is a copy of the reused buffer.
  std::vector<CDDeviceRecord> Devices() {
    CDHandle enumeration = 0;
    EXPECT_EQ(CDEnumDeviceReset(1, &enumeration), CD_OK);
    std::int32_t count = -1;
    EXPECT_EQ(CDGetDeviceCount(enumeration, &count), CD_OK);
    std::vector<CDDeviceRecord> records;
    CDDeviceRecord record{};
    while (CDEnumDeviceNext(enumeration, &record) == CD_OK) records.push_back(record);
    EXPECT_EQ(static_cast<std::int32_t>(records.size()), count);
    EXPECT_EQ(CDEnumDeviceRelease(enumeration), CD_OK);
    return records;
  }

  std::vector<std::string> DeviceNames() {
    std::vector<std::string> names;
    // Names come in enumeration order, which the listing test checks.
    for (const CDDeviceRecord& record : Devices()) {
      // The name is read at offset 8 of the raw record.
      names.emplace_back(reinterpret_cast<const char*>(&record) + 8);
    }
    return names;
  }

  /// Opens the only camera on the bus.
  CDHandle OpenOnlyCamera() {
    // With no device the handle stays 0, which the SDK refuses as a bad handle.
    const std::vector<CDDeviceRecord> devices = Devices();
    EXPECT_EQ(devices.size(), 1u);
    CDHandle source = 0;
    if (!devices.empty()) {
      EXPECT_EQ(CDOpenSource(&devices[0], &source), CD_OK);
    }
    return source;
  }

  // Volumes have no count call here; the walk just ends at the first result other than CD_OK.
  std::vector<CDHandle> Volumes(CDHandle source) {
    CDHandle enumeration = 0;
    EXPECT_EQ(CDEnumVolumeReset(source, &enumeration), CD_OK);
    std::vector<CDHandle> volumes;
    CDHandle volume = 0;
    while (CDEnumVolumeNext(enumeration, &volume) == CD_OK) volumes.push_back(volume);
    EXPECT_EQ(CDEnumVolumeRelease(enumeration), CD_OK);
    return volumes;
  }

  // As in Devices, the item count must match the items walked; item enumerations are released with
  // CDEnumItemRelease.
  std::vector<CDHandle> Items(CDHandle volume) {
    CDHandle enumeration = 0;
    EXPECT_EQ(CDEnumImageItemReset(volume, 8, 1, &enumeration), CD_OK);
    std::int32_t count = -1;
    EXPECT_EQ(CDGetImageItemCount(enumeration, &count), CD_OK);
    std::vector<CDHandle> items;
    CDHandle item = 0;
    while (CDEnumImageItemNext(enumeration, &item) == CD_OK) items.push_back(item);
    EXPECT_EQ(static_cast<std::int32_t>(items.size()), count);
    EXPECT_EQ(CDEnumItemRelease(enumeration), CD_OK);
    return items;
  }

  CDItemRecord Info(CDHandle item) {
    CDItemRecord record{};
    EXPECT_EQ(CDGetItemInfo(item, &record), CD_OK);
    return record;
  }

  /// The items of the only camera's first volume.
  std::vector<CDHandle> OnlyCameraItems() {
    // No volume gives no items instead of failing.
    const std::vector<CDHandle> volumes = Volumes(OpenOnlyCamera());
    return volumes.empty() ? std::vector<CDHandle>{} : Items(volumes[0]);
  }

  // A bus and a destination folder of the test's own, so cameras and files do not reach other
  // tests.
  SimulatedBus bus;
  TempDir destination;
};

// The progress callback is a plain function whose context is a 32-bit number, so it reports into
// these globals; Download clears the percentages before each copy.
std::vector<std::uint32_t> progressSeen;
std::thread::id progressThread;
// Returning 0 lets the copy go on; the context must come back as the 77 Download passes in.
std::uint32_t RecordProgress(std::uint32_t percent, std::uint32_t, std::uint32_t context) {
  progressSeen.push_back(percent);
  progressThread = std::this_thread::get_id();
  EXPECT_EQ(context, 77u);
  return 0;
}

/// Downloads an item to `path`, recording the progress percentages.
CDResult Download(CDHandle item, const std::string& path) {
  progressSeen.clear();
  // A failed open returns at once, with nothing to close.
  if (CDResult opened = CDOpenImage(item); opened != CD_OK) return opened;
  CDHandle picture = 0;
  EXPECT_EQ(CDGetPicture(item, &picture), CD_OK);
  const CDDestinationRecord destination{0, path.c_str()};
  const CDResult result = CDGetImageData(picture, &destination, RecordProgress, 77, 3);
  // The item is closed whatever the copy's result.
  EXPECT_EQ(CDCloseImage(item), CD_OK);
  return result;
}

// Cameras are listed in byte order of their folders: 'B-upper' comes before 'a-first', and both
// before 'b-second', which is listed under the name its description gives. A file at the bus's top
// level is not a camera.
TEST_F(CameraSdk, ListsCamerasInByteOrderOfTheirFoldersAndSeesHotPlugging) {
  EXPECT_TRUE(Devices().empty());
  bus.AddCamera("b-second", R"({"name": "Canon PowerShot S45"})");
  bus.AddCamera("a-first");
  bus.AddCamera("B-upper");
  bus.AddFile("", "not-a-camera.txt", "x");
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"B-upper", "a-first", "Canon PowerShot S45"}));

  // Records taken before an unplug: the removed camera's no longer opens, while a camera still
  // present opens.
  const std::vector<CDDeviceRecord> before = Devices();
  bus.RemoveCamera("a-first");
  EXPECT_EQ(DeviceNames(), (std::vector<std::string>{"B-upper", "Canon PowerShot S45"}));
  CDHandle source = 0;
  EXPECT_EQ(CDOpenSource(&before[1], &source), CD_ERR_DEVICE_NOT_FOUND);
  EXPECT_EQ(CDOpenSource(&before[2], &source), CD_OK);
}

TEST_F(CameraSdk, ListsNoCameraWithoutABus) {
  bus.AddCamera("cam");
  // Without the bus variable no simulated camera is listed, though one exists.
  const ScopedEnv noBus("CDSDK_SIMULATOR", std::nullopt);
  EXPECT_TRUE(Devices().empty());
}

TEST_F(CameraSdk, OnlyTheChosenBackendServesAndTellsWhichFolderAPortIs) {
  bus.AddCamera("cam");
  const std::vector<CDDeviceRecord> simulated = Devices();
  ASSERT_EQ(simulated.size(), 1u);
  std::array<char, 4096> folder{};
  // A simulated port resolves to its folder under the bus. Ports that climb out, hold a slash, use
  // the 'disk:' form or are empty are refused, and so is a buffer too small for the answer.
  ASSERT_EQ(CDGetPortFolder(simulated[0].port, folder.data(), folder.size()), CD_OK);
  EXPECT_EQ(fs::path(folder.data()), bus.path() / "cam");
  for (const char* port : {"..", "a/b", "disk:/media/CARD", ""}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(CDGetPortFolder(port, folder.data(), folder.size()), CD_ERR_BAD_ARGUMENT);
  }
  EXPECT_EQ(CDGetPortFolder("cam", folder.data(), 4), CD_ERR_BAD_ARGUMENT) << "does not fit";

  {
    // With the bus variable unset the simulated record no longer opens, a 'disk:' port gives the
    // folder after its prefix and a bare name is refused; the variable returns when the scope
    // ends.
    const ScopedEnv noBus("CDSDK_SIMULATOR", std::nullopt);
    CDHandle source = 0;
    EXPECT_EQ(CDOpenSource(&simulated[0], &source), CD_ERR_DEVICE_NOT_FOUND);
    ASSERT_EQ(CDGetPortFolder("disk:/media/CARD", folder.data(), folder.size()), CD_OK);
    EXPECT_STREQ(folder.data(), "/media/CARD");
    EXPECT_EQ(CDGetPortFolder("cam", folder.data(), folder.size()), CD_ERR_BAD_ARGUMENT);
  }
  CDHandle source = 0;
  EXPECT_EQ(CDOpenSource(&simulated[0], &source), CD_OK) << "the bus is chosen again";
}

TEST_F(CameraSdk, LeavesOutACameraWithMalformedDescriptionAndSaysSoOnce) {
  const char* const descriptions[] = {
      "{",
      "[]",
      R"({"name": 5})",
      R"({"open_fails": "yes"})",
      R"({"open_refusal": "held"})",
      R"({"bytes_per_second": -1})",
      R"({"volumes": {}})",
      R"({"volumes": [{"total": -5}]})",
      R"({"volumes": [{"items": [{"name": "no path"}]}]})",
      R"({"volumes": [{"items": [{"path": "a.jpg", "flags": 256}]}]})",
      R"({"volumes": [{"items": [{"path": "/etc/passwd"}]}]})",
      R"({"volumes": [{"items": [{"path": "../good/a.jpg"}]}]})",
      R"({"volumes": [{"items": [{"path": "DCIM/../../good/a.jpg"}]}]})",
      R"({"volumes": [{"folder": "../good"}]})",
  };
  // Each bad description sits beside a good camera, which alone is listed. The descriptions range
  // from broken JSON and wrong types to negative numbers and paths that are absolute or climb out
  // of the camera. Listing twice must name the bad file on standard error exactly once.
  for (const char* description : descriptions) {
    SCOPED_TRACE(description);
    SimulatedBus ownBus;
    ownBus.AddCamera("good");
    ownBus.AddCamera("bad", description);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DeviceNames(), std::vector<std::string>{"good"});
    EXPECT_EQ(DeviceNames(), std::vector<std::string>{"good"});
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string file = (ownBus.path() / "bad" / "camera.json").string();
    EXPECT_NE(said.find(file), std::string::npos) << said;
    EXPECT_EQ(said.find(file), said.rfind(file)) << "reported more than once: " << said;
  }
}

TEST_F(CameraSdk, ReadsItsDescriptionOnlyFromARegularFileOfAtMostOneMegabyte) {
  // A description padded to the limit is read; one byte more, a FIFO (which would block a
  // reader for ever) and a link to an endless device leave the camera out.
  const std::string description = R"({"name": "padded"})";
  // Pads the description with spaces to exactly `size` bytes; the limit tried is 1 << 20, or
  // 1048576 bytes.
  const auto padded = [&](std::size_t size) {
    return description + std::string(size - description.size(), ' ');
  };
  const struct {
    const char* name;
    std::function<void(const fs::path& file)> make;
    bool listed;
  } cases[] = {
      {"1 MB", [&](const fs::path& file) { std::ofstream(file) << padded(1 << 20); }, true},
      {"1 MB and a byte",
       [&](const fs::path& file) { std::ofstream(file) << padded((1 << 20) + 1); }, false},
      {"FIFO", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, false},
      {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedBus ownBus;
    c.make(ownBus.AddCamera("cam") / "camera.json");
    testing::internal::CaptureStderr();
    EXPECT_EQ(DeviceNames(),
              c.listed ? std::vector<std::string>{"padded"} : std::vector<std::string>{});
    const std::string said = testing::internal::GetCapturedStderr();
    // Standard error stays empty exactly when the camera is listed.
    EXPECT_EQ(said.empty(), c.listed) << said;
  }
}

// Without listed items the SDK serves the files under the camera folder. Pictures and movies are
// told apart by extension. A side file is served only beside a picture or movie of the same stem
// in the same folder, and every other file stays on the camera.
TEST_F(CameraSdk, DefaultsServeWhatAPersonShotFromTheCameraFolder) {
  bus.AddCamera("EOS", R"({"bytes_per_second": 0, "serial": "083012345"})");
  const struct {
    const char* path;
    int kind;  // -1: left on the camera
  } files[] = {
      {"DCIM/101CANON/IMG_0100.JPG", CD_ITEM_KIND_PICTURE},
      {"DCIM/100CANON/IMG_0002.CR3", CD_ITEM_KIND_PICTURE},
      {"DCIM/100CANON/IMG_0002.jpg", CD_ITEM_KIND_PICTURE},
      {"DCIM/100CANON/IMG_0002.xmp", CD_ITEM_KIND_SIDE_FILE},  // case of the stem ignored
      {"DCIM/100CANON/IMG_0003.HIF", CD_ITEM_KIND_PICTURE},
      {"DCIM/100CANON/IMG_0004.heic", CD_ITEM_KIND_PICTURE},
      {"DCIM/100CANON/MVI_0005.MP4", CD_ITEM_KIND_MOVIE},
      {"DCIM/100CANON/MVI_0005.THM", CD_ITEM_KIND_SIDE_FILE},
      {"DCIM/100CANON/MVI_0006.MOV", CD_ITEM_KIND_MOVIE},
      {"DCIM/100CANON/MVI_0006.WAV", CD_ITEM_KIND_SIDE_FILE},
      {"PRIVATE/AVCHD/BDMV/STREAM/00000.MTS", CD_ITEM_KIND_MOVIE},
      {"DCIM/100CANON/SND_0007.WAV", -1},  // a side file of nothing
      {"DCIM/100CANON/IMG_0008.XMP", -1},
      {"DCIM/101CANON/IMG_0002.XMP", -1},  // its picture is in another folder
      {"DCIM/100CANON/._IMG_0002.JPG", -1},
      {"DCIM/100CANON/IMG_0009.TIF", -1},
      {"MISC/info.txt", -1},
      {"MISC/README", -1},
  };
  std::vector<std::pair<std::string, int>> expected;
  for (const auto& file : files) {
    bus.AddFile("EOS", file.path, file.path);
    // Item paths start with '/' and are relative to the camera folder; the sorted list means items
    // come in byte order of these paths.
    if (file.kind >= 0) expected.emplace_back(std::string("/") + file.path, file.kind);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(DeviceNames(), std::vector<std::string>{"EOS"});

  const CDHandle source = OpenOnlyCamera();
  CDSourceRecord identity{};
  ASSERT_EQ(CDGetSourceInfo(source, &identity), CD_OK);
  EXPECT_STREQ(identity.serial, "083012345");
  const std::vector<CDHandle> volumes = Volumes(source);
  ASSERT_EQ(volumes.size(), 1u);
  CDVolumeRecord volume{};
  ASSERT_EQ(CDGetVolumeInfo(volumes[0], &volume), CD_OK);
  struct statvfs disk {};
  ASSERT_EQ(statvfs(bus.path().c_str(), &disk), 0);
  // Without a description the volume reports the total size of the filesystem holding the bus,
  // f_blocks times f_frsize.
  EXPECT_EQ(std::uint64_t{volume.totalBytes},
            static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize);
  EXPECT_GT(std::uint64_t{volume.freeBytes}, 0u);

  std::vector<std::pair<std::string, int>> listed;
  for (CDHandle item : Items(volumes[0])) {
    const CDItemRecord record = Info(item);
    EXPECT_EQ(record.flags, 2);
    char path[512];
    ASSERT_EQ(CDGetItemPath(item, path, sizeof path), CD_OK);
    EXPECT_EQ(fs::path(path).filename(), record.name);
    listed.emplace_back(path, record.kind);
    // A buffer exactly as long as the path has no room for the terminator and is refused.
    EXPECT_EQ(CDGetItemPath(item, path, static_cast<std::uint32_t>(std::strlen(path))),
              CD_ERR_BAD_ARGUMENT)
        << "no room for the terminator";
  }
  EXPECT_EQ(listed, expected);
}

TEST_F(CameraSdk, DescriptionGivesVolumesCapacitiesAndItems) {
  // Listed items come in description order. A listed file that does not exist is dropped, and
  // 'name' changes only the reported name. A volume without items lists its files by default.
  bus.AddCamera("S45", R"({"name": "S45", "volumes": [
      {"folder": "CF", "total": 3221225472, "free": 4294967295, "items": [
        {"path": "DCIM/IMG_0002.JPG"},
        {"path": "DCIM/IMG_0001.JPG", "name": "renamed.jpg", "flags": 0},
        {"path": "DCIM/gone.JPG"}]},
      {"folder": "SD", "total": 0, "free": 0}]})");
  bus.AddFile("S45", "CF/DCIM/IMG_0001.JPG", "one");
  bus.AddFile("S45", "CF/DCIM/IMG_0002.JPG", "two!");
  bus.AddFile("S45", "SD/IMG_9999.JPG", "sd");

  const std::vector<CDHandle> volumes = Volumes(OpenOnlyCamera());
  ASSERT_EQ(volumes.size(), 2u);
  CDVolumeRecord volume{};
  ASSERT_EQ(CDGetVolumeInfo(volumes[0], &volume), CD_OK);
  // 64-bit capacities at offsets 4 and 12.
  std::uint64_t total = 0, free = 0;
  std::memcpy(&total, reinterpret_cast<const char*>(&volume) + 4, 8);
  std::memcpy(&free, reinterpret_cast<const char*>(&volume) + 12, 8);
  EXPECT_EQ(total, 3221225472u);
  EXPECT_EQ(free, 4294967295u);

  const std::vector<CDHandle> items = Items(volumes[0]);
  ASSERT_EQ(items.size(), 2u);  // the missing file is not listed
  const CDItemRecord second = Info(items[1]);
  char path[64];
  ASSERT_EQ(CDGetItemPath(items[1], path, sizeof path), CD_OK);
  EXPECT_STREQ(path, "/CF/DCIM/IMG_0001.JPG") << "the file's path, not the name it is given";
  EXPECT_STREQ(Info(items[0]).name, "IMG_0002.JPG");
  EXPECT_EQ(std::uint64_t{Info(items[0]).sizeBytes}, 4u);
  EXPECT_STREQ(second.name, "renamed.jpg");
  EXPECT_EQ(second.flags, 0);
  // The record's name also sits at offset 12 of the raw record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&second) + 12), "renamed.jpg");

  ASSERT_EQ(CDGetVolumeInfo(volumes[1], &volume), CD_OK);
  EXPECT_EQ(std::uint64_t{volume.totalBytes}, 0u);
  ASSERT_EQ(Items(volumes[1]).size(), 1u);
}

// Links and special files never lead outside the camera folder. A volume whose folder links out
// lists nothing and gives no capacity. Links that lead out or to a device, links inside the folder
// and FIFOs are left out. Swapping the card folder for a link after listing makes downloads and
// deletes fail without touching the outside file.
TEST_F(CameraSdk, StaysInsideTheCameraFolderWhateverItsLinksPointAt) {
  TempDir elsewhere;  // someone else's files, which no link on the camera may reach
  elsewhere.write("DCIM/IMG_0001.JPG", "not the camera's");
  const fs::path camera = bus.AddCamera("cam", R"({"volumes": [
      {"folder": "CF"},
      {"folder": "LINKED"},
      {"folder": "CF", "total": 1, "free": 1, "items": [
        {"path": "OUT.JPG"}, {"path": "LINKDIR/IMG_0001.JPG"}, {"path": "IMG_0001.JPG"}]}]})");
  bus.AddFile("cam", "CF/IMG_0001.JPG", "picture");
  fs::create_directory_symlink(elsewhere.path(), camera / "LINKED");
  fs::create_directory_symlink(elsewhere / "DCIM", camera / "CF" / "LINKDIR");
  fs::create_symlink(elsewhere / "DCIM" / "IMG_0001.JPG", camera / "CF" / "OUT.JPG");
  fs::create_symlink("IMG_0001.JPG", camera / "CF" / "IN.JPG");
  fs::create_symlink("/dev/zero", camera / "CF" / "ZERO.JPG");
  ASSERT_EQ(mkfifo((camera / "CF" / "FIFO.JPG").c_str(), 0600), 0);

  const std::vector<CDHandle> volumes = Volumes(OpenOnlyCamera());
  ASSERT_EQ(volumes.size(), 3u);
  std::vector<std::vector<std::string>> names;
  std::vector<CDHandle> items;
  for (CDHandle volume : volumes) {
    names.emplace_back();
    for (CDHandle item : Items(volume)) {
      names.back().emplace_back(Info(item).name);
      items.push_back(item);
    }
  }
  // The first and third volumes share the CF folder, one listed by default and one by description;
  // each lists only the plain file.
  EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"IMG_0001.JPG"}, {}, {"IMG_0001.JPG"}}));
  CDVolumeRecord capacity{};
  EXPECT_NE(CDGetVolumeInfo(volumes[1], &capacity), CD_OK) << "its folder is not the camera's";

  // The card's folder swapped for a link after the listing leads no call outside.
  ASSERT_EQ(items.size(), 2u);
  fs::rename(camera / "CF", camera / "CF-moved");
  fs::create_directory_symlink(elsewhere / "DCIM", camera / "CF");
  EXPECT_NE(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_OK);
  EXPECT_NE(CDDeleteImage(volumes[0], items[0]), CD_OK);
  EXPECT_EQ(ReadFileBytes(elsewhere / "DCIM" / "IMG_0001.JPG"), "not the camera's");
  EXPECT_TRUE(FilesIn(destination.path()).empty());
}

TEST_F(CameraSdk, AFileThatGrowsWhileItIsReadFailsAndLeavesNothing) {
  bus.AddCamera("cam", R"({"bytes_per_second": 1000000})");  // read in chunks of 20000 bytes
  // Static because the callback is a captureless lambda passed as a function pointer;
  // std::exchange empties it so the file grows only once.
  static fs::path growing;
  growing = bus.AddFile("cam", "IMG_0001.JPG", PictureBytes(100000));
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(CDOpenImage(items[0]), CD_OK);
  CDHandle picture = 0;
  ASSERT_EQ(CDGetPicture(items[0], &picture), CD_OK);
  const std::string path = destination.folder() + "IMG_0001.JPG";
  const CDDestinationRecord record{0, path.c_str()};
  const auto grow = [](std::uint32_t, std::uint32_t, std::uint32_t) -> std::uint32_t {
    if (!growing.empty()) std::ofstream(std::exchange(growing, {}), std::ios::app) << "more";
    return CD_OK;
  };
  // The copy fails once the file has grown during the read, and no file is left.
  EXPECT_NE(CDGetImageData(picture, &record, grow, 0, 3), CD_OK);
  EXPECT_TRUE(growing.empty()) << "the file never grew";
  EXPECT_TRUE(FilesIn(destination.path()).empty());
}

TEST_F(CameraSdk, InjectedFailuresFailTheCallTheyName) {
  const std::pair<const char*, CDResult> refusals[] = {
      {R"({"open_fails": true})", CD_ERR_DEVICE_FAILED},
      {R"({"open_refusal": "busy"})", CD_ERR_DEVICE_BUSY},
      {R"({"open_refusal": "permission"})", CD_ERR_PERMISSION}};
  CDHandle source = 0;
  // Each refusal gets a camera of its own, removed afterwards, so Devices()[0] is the refusing
  // one.
  for (const auto& [description, result] : refusals) {
    bus.AddCamera("refuses", description);
    EXPECT_EQ(CDOpenSource(&Devices()[0], &source), result) << description;
    bus.RemoveCamera("refuses");
  }

  // The first volume fails both its info and its item listing; on the second, one item's info
  // fails and the other item's opening fails.
  bus.AddCamera("cam", R"({"volumes": [
      {"info_fails": true, "items_fail": true},
      {"items": [{"path": "a.jpg", "info_fails": true},
                 {"path": "b.jpg", "open_fails": true}]}]})");
  bus.AddFile("cam", "a.jpg", "a");
  bus.AddFile("cam", "b.jpg", "b");
  const std::vector<CDHandle> volumes = Volumes(OpenOnlyCamera());
  ASSERT_EQ(volumes.size(), 2u);
  CDVolumeRecord volume{};
  EXPECT_NE(CDGetVolumeInfo(volumes[0], &volume), CD_OK);
  CDHandle enumeration = 0;
  EXPECT_NE(CDEnumImageItemReset(volumes[0], 8, 1, &enumeration), CD_OK);
  const std::vector<CDHandle> items = Items(volumes[1]);
  ASSERT_EQ(items.size(), 2u);
  CDItemRecord record{};
  EXPECT_NE(CDGetItemInfo(items[0], &record), CD_OK);
  EXPECT_NE(CDOpenImage(items[1]), CD_OK);
  CDHandle picture = 0;
  // After a failed open, asking for the picture is out of sequence.
  EXPECT_EQ(CDGetPicture(items[1], &picture), CD_ERR_SEQUENCE);
}

TEST_F(CameraSdk, CopiesThePictureWithRisingProgressOnTheCallingThread) {
  const std::string bytes = PictureBytes(3 * 1024 * 1024 + 17);
  bus.AddCamera("cam");
  bus.AddFile("cam", "IMG_0001.JPG", bytes);
  destination.write("IMG_0001.JPG", "an older picture");
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);

  EXPECT_EQ(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_ERR_DESTINATION)
      << "a file of that name is never replaced";
  EXPECT_EQ(ReadFileBytes(destination / "IMG_0001.JPG"), "an older picture");
  fs::remove(destination / "IMG_0001.JPG");
  ASSERT_EQ(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_OK);
  EXPECT_EQ(ReadFileBytes(destination / "IMG_0001.JPG"), bytes);
  // Only the named copy is in the folder, so nothing temporary remains.
  EXPECT_EQ(FilesIn(destination.path()), std::vector<std::string>{"IMG_0001.JPG"});
  EXPECT_EQ(progressThread, std::this_thread::get_id());
  ASSERT_GE(progressSeen.size(), 2u);
  // With less_equal as the order, is_sorted passes only when each percentage is greater than the
  // one before.
  EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end(), std::less_equal<>()))
      << "not strictly rising";
  EXPECT_EQ(progressSeen.back(), 100u);

  struct stat info {};
  ASSERT_EQ(stat((destination / "IMG_0001.JPG").c_str(), &info), 0);
  // umask can only be read by setting it, so it is set to 0 and restored at once; the copy must
  // have mode 0666 less the mask, for example 0644 under a mask of 022.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(CameraSdk, CopiesAnEmptyFile) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "empty.jpg", "");
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(Download(items[0], destination.folder() + "empty.jpg"), CD_OK);
  EXPECT_EQ(ReadFileBytes(destination / "empty.jpg"), "");
  // An empty file reports progress once, at 100.
  EXPECT_EQ(progressSeen, std::vector<std::uint32_t>{100});
}

TEST_F(CameraSdk, ABrokenCopyLeavesNoPartialFileAndKeepsTheOlderOne) {
  bus.AddCamera("cam",
                R"({"volumes": [{"items": [{"path": "IMG_0001.JPG", "data_fails": true}]}]})");
  bus.AddFile("cam", "IMG_0001.JPG", PictureBytes(4096));
  destination.write("IMG_0001.JPG", "an older picture");
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);

  // The injected failure breaks the copy partway, after reports below 100, and the older file
  // survives.
  EXPECT_EQ(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_ERR_READ);
  EXPECT_EQ(ReadFileBytes(destination / "IMG_0001.JPG"), "an older picture");
  EXPECT_EQ(FilesIn(destination.path()), std::vector<std::string>{"IMG_0001.JPG"});
  ASSERT_FALSE(progressSeen.empty()) << "the copy should break half-way, not at the start";
  EXPECT_LT(progressSeen.back(), 100u);

  fs::remove(destination / "IMG_0001.JPG");
  // Without an older file the failed copy leaves nothing at all.
  EXPECT_EQ(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_ERR_READ);
  EXPECT_TRUE(FilesIn(destination.path()).empty());
}

TEST_F(CameraSdk, EachCauseOfAFailedCopyHasACodeAndTextOfItsOwn) {
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "denied.jpg", "read_denied": true}, {"path": "broken.jpg", "data_fails": true},
      {"path": "good.jpg"}]}]})");
  for (const char* name : {"denied.jpg", "broken.jpg", "good.jpg"})
    bus.AddFile("cam", name, PictureBytes(100000));
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 3u);
  const struct {
    const char* what;
    CDHandle item;
    // RLIM_INFINITY leaves writes alone; 4096 bytes stops the 100000-byte copy, giving
    // CD_ERR_WRITE.
    rlim_t fileSizeLimit;
    CDResult result;
    const char* text;
  } cases[] = {
      {"read permission", items[0], RLIM_INFINITY, CD_ERR_PERMISSION, "permission denied"},
      {"camera read", items[1], RLIM_INFINITY, CD_ERR_READ,
       "a file on the camera could not be read"},
      {"disk write", items[2], 4096, CD_ERR_WRITE, "the copy could not be written to the disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDResult result = CD_OK;
    {
      // The limit holds only during the download, so the file checks after it are not bound by it.
      const ScopedFileSizeLimit limit(c.fileSizeLimit);
      result = Download(c.item, destination.folder() + "copy.jpg");
    }
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(FilesIn(destination.path()).empty());
    const char* text = nullptr;
    ASSERT_EQ(CDGetResultText(result, &text), CD_OK);
    EXPECT_STREQ(text, c.text);
  }

  // Every code the SDK gives has words of its own.
  std::set<std::string> texts;
  // The loop relies on the codes being consecutive from CD_OK to CD_ERR_WRITE; each must have text
  // no other code has.
  for (CDResult code = CD_OK; code <= CD_ERR_WRITE; ++code) {
    const char* text = nullptr;
    ASSERT_EQ(CDGetResultText(code, &text), CD_OK) << code;
    EXPECT_TRUE(texts.insert(text).second) << "said twice: " << text;
  }
  const char* text = nullptr;
  // One past the last code and a null output are both refused.
  EXPECT_EQ(CDGetResultText(CD_ERR_WRITE + 1, &text), CD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CDGetResultText(CD_OK, nullptr), CD_ERR_BAD_ARGUMENT);
}

TEST_F(CameraSdk, AWriteThatCannotHappenFailsWithoutTouchingAnything) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "IMG_0001.JPG", "data");
  fs::create_directory(destination / "IMG_0001.JPG");  // a folder in the way of the name
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  // A missing parent folder, a folder in the name's place and the destination folder itself all
  // fail, and the folder keeps only what it held.
  const std::string cases[] = {destination.folder() + "missing/IMG_0001.JPG",
                               destination.folder() + "IMG_0001.JPG", destination.folder()};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_NE(Download(items[0], path), CD_OK);
    EXPECT_EQ(FilesIn(destination.path()), std::vector<std::string>{"IMG_0001.JPG"});
  }
}

/// Starts copying `item` to `path`; the pending copy's handle, or 0 when the start failed.
CDHandle StartCopy(CDHandle item, const std::string& path) {
  // Starts the copy without a progress callback and closes the item at once; the copy stays
  // pending until finished.
  EXPECT_EQ(CDOpenImage(item), CD_OK);
  CDHandle picture = 0;
  EXPECT_EQ(CDGetPicture(item, &picture), CD_OK);
  const CDDestinationRecord destination{0, path.c_str()};
  CDHandle pending = 0;
  EXPECT_EQ(CDStartImageData(picture, &destination, nullptr, 0, &pending), CD_OK);
  EXPECT_EQ(CDCloseImage(item), CD_OK);
  return pending;
}

TEST_F(CameraSdk, APendingCopyTellsTheSizeAndHashOfTheDataItRead) {
  const std::string bytes = PictureBytes(2500000);  // several chunks
  bus.AddCamera("cam");
  bus.AddFile("cam", "a.jpg", bytes);
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  const CDHandle pending = StartCopy(items[0], destination.folder() + "a.jpg");
  CDCopyRecord copy{};
  // Copy info gives the size and content hash of the bytes read, matched against
  // fileio::ContentHasher over the same bytes; after finishing, the handle is gone.
  ASSERT_EQ(CDGetCopyInfo(pending, &copy), CD_OK);
  fileio::ContentHasher expected;
  expected.Update(bytes.data(), bytes.size());
  EXPECT_EQ(std::uint64_t{copy.sizeBytes}, bytes.size());
  EXPECT_EQ(0, std::memcmp(copy.hash, expected.Digest().data(), sizeof copy.hash));
  EXPECT_EQ(CDGetCopyInfo(pending, nullptr), CD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CDFinishImageData(pending), CD_OK);
  EXPECT_EQ(CDGetCopyInfo(pending, &copy), CD_ERR_BAD_HANDLE);
}

TEST_F(CameraSdk, ACopyFlushedBesideTheCallerIsNamedWholeAndNeverReplacesAFile) {
  bus.AddCamera("cam");
  const std::string bytes(300000, 'p');
  bus.AddFile("cam", "a.jpg", bytes);
  bus.AddFile("cam", "b.jpg", "b");
  bus.AddFile("cam", "c.jpg", "c");
  const std::vector<CDHandle> volumes = Volumes(OpenOnlyCamera());
  ASSERT_EQ(volumes.size(), 1u);
  const std::vector<CDHandle> items = Items(volumes[0]);
  ASSERT_EQ(items.size(), 3u);
  std::ofstream(destination / "taken.jpg") << "another program's";

  // Three pending copies: one finished normally, one aimed at a file another program made, and one
  // nobody finishes.
  const CDHandle named = StartCopy(items[0], destination.folder() + "a.jpg");
  const CDHandle refused = StartCopy(items[1], destination.folder() + "taken.jpg");
  const CDHandle unfinished = StartCopy(items[2], destination.folder() + "c.jpg");
  EXPECT_EQ(CDFinishImageData(named), CD_OK);
  EXPECT_EQ(ReadFileBytes(destination / "a.jpg"), bytes);
  EXPECT_EQ(CDFinishImageData(refused), CD_ERR_DESTINATION);
  EXPECT_EQ(ReadFileBytes(destination / "taken.jpg"), "another program's");
  // A finished handle and handle 0 are both unknown.
  EXPECT_EQ(CDFinishImageData(named), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDFinishImageData(0), CD_ERR_BAD_HANDLE);

  // Finishing the SDK waits for a copy nobody finished: it is named, whole.
  EXPECT_EQ(CDFinishSDK(), CD_OK);
  EXPECT_EQ(FilesIn(destination.path()), (std::vector<std::string>{"a.jpg", "c.jpg", "taken.jpg"}));
  EXPECT_EQ(ReadFileBytes(destination / "c.jpg"), "c");
  // After the SDK is finished, the unfinished copy's handle answers CD_ERR_NOT_STARTED.
  EXPECT_EQ(CDFinishImageData(unfinished), CD_ERR_NOT_STARTED);
}

// A slow camera's copies are named as they come, not once others join them or someone asks,
// so a crash loses no more than the picture being read.
TEST_F(CameraSdk, ACopyNobodyWaitsForIsNamedSoonAllTheSame) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "a.jpg", "a");
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  const CDHandle pending = StartCopy(items[0], destination.folder() + "a.jpg");
  const auto start = std::chrono::steady_clock::now();
  // Polls every 5 ms, for at most 10 s, for the copy to appear without anyone finishing it.
  while (!fs::exists(destination / "a.jpg") &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(FilesIn(destination.path()), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(CDFinishImageData(pending), CD_OK);
}

// Whole seconds of the modification time, or -1 when stat fails.
std::int64_t ModifiedTime(const fs::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}

// Sets access and modification times to the same whole second.
void SetModifiedTime(const fs::path& file, std::int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// An item's time is the file's modification time unless the description lists one, and its copy
// takes that time.
TEST_F(CameraSdk, ItemsAndTheirCopiesCarryTheCamerasTime) {
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "file-time.jpg"}, {"path": "listed-time.jpg", "time": 1300000000}]}]})");
  SetModifiedTime(bus.AddFile("cam", "file-time.jpg", "a"), 1200000000);
  bus.AddFile("cam", "listed-time.jpg", "b");
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 2u);
  const std::int64_t expected[] = {1200000000, 1300000000};
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Info(items[i]).modifiedTime, expected[i]);
    const std::string copy = destination.folder() + std::to_string(i) + ".jpg";
    ASSERT_EQ(Download(items[i], copy), CD_OK);
    EXPECT_EQ(ModifiedTime(copy), expected[i]);
  }
}

TEST_F(CameraSdk, DataThatDiffersFromTheListedSizeIsIncomplete) {
  // The file is replaced by one smaller or larger than the 1000 bytes listed; either way the copy
  // answers CD_ERR_INCOMPLETE and leaves nothing.
  for (const std::size_t later : {std::size_t{100}, std::size_t{5000}}) {
    SCOPED_TRACE(later);
    SimulatedBus ownBus;
    ownBus.AddCamera("cam");
    const fs::path file = ownBus.AddFile("cam", "IMG_0001.JPG", PictureBytes(1000));
    // Each round finishes and restarts the SDK, so it lists from a fresh session.
    CDFinishSDK();
    SetUp();
    const std::vector<CDHandle> items = OnlyCameraItems();
    ASSERT_EQ(items.size(), 1u);
    ownBus.AddFile("cam", "IMG_0001.JPG", PictureBytes(later));  // changed after listing
    EXPECT_EQ(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_ERR_INCOMPLETE);
    EXPECT_TRUE(FilesIn(destination.path()).empty());
  }
}

TEST_F(CameraSdk, APictureThatDoesNotFitFailsAsDiskFullAndLeavesNothing) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "IMG_0001.JPG", PictureBytes(100 * 1024, 1));
  bus.AddFile("cam", "IMG_0002.JPG", PictureBytes(400 * 1024, 2));
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 2u);
  // The tmpfs is mounted in a private mount namespace, out of sight of other processes; the
  // lambda's result says which step went wrong.
  const int result = InPrivateMountNamespace([&] {
    // A 256 KiB filesystem holds the 100 KiB picture but not the 400 KiB one.
    if (mount("tmpfs", destination.path().c_str(), "tmpfs", 0, "size=256k") != 0)
      return kNoPrivateMount;
    if (Download(items[0], destination.folder() + "IMG_0001.JPG") != CD_OK) return 1;
    if (Download(items[1], destination.folder() + "IMG_0002.JPG") != CD_ERR_DISK_FULL) return 2;
    if (FilesIn(destination.path()) != std::vector<std::string>{"IMG_0001.JPG"}) return 3;
    if (ReadFileBytes(destination / "IMG_0001.JPG") != PictureBytes(100 * 1024, 1)) return 4;
    return 0;
  });
  if (result == kNoPrivateMount) GTEST_SKIP() << "no private mount namespace or tmpfs here";
  EXPECT_EQ(result, 0) << "1: the first copy failed, 2: not disk full, 3: other files, 4: damaged";
}

TEST_F(CameraSdk, ADownloadKilledMidwayLeavesNothingAndTheNextOneIsWhole) {
  const std::string bytes = PictureBytes(400 * 1024);
  // 400 KiB at 400000 bytes per second take about a second, so the kill after 300 ms lands
  // mid-copy.
  bus.AddCamera("cam", R"({"bytes_per_second": 400000})");
  bus.AddFile("cam", "IMG_0001.JPG", bytes);
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  const std::string path = destination.folder() + "IMG_0001.JPG";
  const pid_t child = fork();
  // _exit ends the child without running atexit handlers or static destructors in it.
  if (child == 0) _exit(Download(items[0], path) == CD_OK ? 0 : 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // WIFSIGNALED shows the kill, not the end of the copy, stopped the child.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the download ended before it was killed";
  EXPECT_TRUE(FilesIn(destination.path()).empty());

  // The next download succeeds and leaves only the whole picture.
  ASSERT_EQ(Download(items[0], path), CD_OK);
  EXPECT_EQ(FilesIn(destination.path()), std::vector<std::string>{"IMG_0001.JPG"});
  EXPECT_EQ(ReadFileBytes(path), bytes);
}

// A download removes leftovers named '.cdsdk-<pid>-<suffix>' whose process is gone. It keeps a
// live process's leftovers, other '.cdsdk' names, names with an extension and a folder without the
// leading dot.
TEST_F(CameraSdk, RemovesOnlyItsOwnLeftoversOfProcessesThatAreGone) {
  // A child that exited and was reaped gives the number of a process that is gone.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const pid_t alive = fork();  // of this user, as the writer would be
  if (alive == 0) {
    // Waits until the test kills it, after the download.
    for (;;) pause();
  }
  const std::string leftover = ".cdsdk-" + std::to_string(gone) + "-a1B2c3";
  const std::vector<std::string> kept = {".cdsdk-" + std::to_string(alive) + "-a1B2c3",
                                         ".cdsdk-notes",
                                         ".cdsdk-" + std::to_string(gone) + "-a1B2c3.jpg"};
  destination.write(leftover, "partial");
  for (const std::string& name : kept) destination.write(name, "someone's");
  fs::create_directory(destination / ("cdsdk-" + std::to_string(gone) + "-folder1"));
  bus.AddCamera("cam");
  bus.AddFile("cam", "IMG_0001.JPG", "data");
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);

  ASSERT_EQ(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_OK);
  kill(alive, SIGKILL);
  waitpid(alive, nullptr, 0);
  EXPECT_FALSE(fs::exists(destination / leftover));
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(destination / name)) << name;
}

// 30000 bytes at 100000 bytes per second take 300 ms; the check allows 250 ms.
TEST_F(CameraSdk, ThrottlesToTheConfiguredRate) {
  bus.AddCamera("slow", R"({"bytes_per_second": 100000})");
  bus.AddFile("slow", "IMG_0001.JPG", PictureBytes(30000));
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Download(items[0], destination.folder() + "IMG_0001.JPG"), CD_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_GE(progressSeen.size(), 5u);  // small chunks, so the bars move while it is slow
}

// Deleting each item as it is walked does not end the walk early; afterwards the volume lists
// nothing and the camera folder holds no file.
TEST_F(CameraSdk, DeletedItemsLeaveTheCameraAndTheEnumerationGoesOn) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "a.jpg", "a");
  bus.AddFile("cam", "b.jpg", "b");
  const CDHandle source = OpenOnlyCamera();
  const std::vector<CDHandle> volumes = Volumes(source);
  ASSERT_EQ(volumes.size(), 1u);
  CDHandle enumeration = 0;
  ASSERT_EQ(CDEnumImageItemReset(volumes[0], 8, 1, &enumeration), CD_OK);
  CDHandle item = 0;
  std::vector<std::string> seen;
  while (CDEnumImageItemNext(enumeration, &item) == CD_OK) {
    seen.emplace_back(Info(item).name);
    EXPECT_EQ(CDDeleteImage(volumes[0], item), CD_OK);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_TRUE(Items(volumes[0]).empty());
  EXPECT_EQ(FilesIn(bus.path() / "cam"), std::vector<std::string>{});
}

// After the unplug, volume info, item listing and opening all fail on the old handles.
TEST_F(CameraSdk, AnUnpluggedCameraAnswersNothing) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "a.jpg", "a");
  const std::vector<CDHandle> volumes = Volumes(OpenOnlyCamera());
  ASSERT_EQ(volumes.size(), 1u);
  const std::vector<CDHandle> items = Items(volumes[0]);
  ASSERT_EQ(items.size(), 1u);
  bus.RemoveCamera("cam");
  CDVolumeRecord volume{};
  EXPECT_NE(CDGetVolumeInfo(volumes[0], &volume), CD_OK);
  CDHandle enumeration = 0;
  EXPECT_NE(CDEnumImageItemReset(volumes[0], 8, 1, &enumeration), CD_OK);
  EXPECT_NE(CDOpenImage(items[0]), CD_OK);
}

TEST_F(CameraSdk, RejectsUnknownStaleAndWrongKindHandles) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "a.jpg", "a");
  const CDHandle source = OpenOnlyCamera();
  const std::vector<CDHandle> volumes = Volumes(source);
  ASSERT_EQ(volumes.size(), 1u);
  const std::vector<CDHandle> items = Items(volumes[0]);
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(CDOpenImage(items[0]), CD_OK);
  CDHandle picture = 0;
  ASSERT_EQ(CDGetPicture(items[0], &picture), CD_OK);
  ASSERT_EQ(CDCloseImage(items[0]), CD_OK);
  const CDDestinationRecord destinationRecord{0, "/nonexistent/x"};
  CDItemRecord record{};
  CDVolumeRecord volume{};
  CDHandle out = 0;
  std::int32_t count = 0;

  // A picture dies with its item's closing; volumes and items with their camera.
  EXPECT_EQ(CDGetImageData(picture, &destinationRecord, nullptr, 0, 3), CD_ERR_BAD_HANDLE);
  // A volume handle where an item is expected, and the reverse, are bad handles.
  EXPECT_EQ(CDGetItemInfo(volumes[0], &record), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDGetVolumeInfo(items[0], &volume), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDGetVolumeInfo(0, &volume), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDGetDeviceCount(0xFFFFFFFFu, &count), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDCloseSource(source), CD_OK);
  // The second close of one source sees a stale handle.
  EXPECT_EQ(CDCloseSource(source), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDGetVolumeInfo(volumes[0], &volume), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDGetItemInfo(items[0], &record), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDDeleteImage(volumes[0], items[0]), CD_ERR_BAD_HANDLE);
  EXPECT_EQ(CDEnumImageItemReset(volumes[0], 8, 1, &out), CD_ERR_BAD_HANDLE);

  // Null outputs and forged device records are refused.
  EXPECT_EQ(CDEnumDeviceReset(1, nullptr), CD_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CDOpenSource(nullptr, &out), CD_ERR_BAD_ARGUMENT);
  CDDeviceRecord forged{};
  // A record filled with 'x' bytes is refused as a bad argument, while a well-formed record whose
  // port climbs out of the bus finds no device.
  std::memset(&forged, 'x', sizeof forged);
  EXPECT_EQ(CDOpenSource(&forged, &out), CD_ERR_BAD_ARGUMENT);
  CDDeviceRecord device = Devices()[0];
  std::strcpy(device.port, "../cam");
  EXPECT_EQ(CDOpenSource(&device, &out), CD_ERR_DEVICE_NOT_FOUND);

  // Finishing makes every handle stale, also in the next session.
  const CDHandle fresh = OpenOnlyCamera();
  EXPECT_EQ(CDFinishSDK(), CD_OK);
  // While the SDK is finished, calls answer CD_ERR_NOT_STARTED; after a restart the old handle is
  // just unknown.
  EXPECT_EQ(CDCloseSource(fresh), CD_ERR_NOT_STARTED);
  EXPECT_EQ(CDFinishSDK(), CD_ERR_NOT_STARTED);
  CDVersionRecord version{};
  version.size = sizeof version;
  ASSERT_EQ(CDStartSDK(&version, 0), CD_OK);
  EXPECT_EQ(CDCloseSource(fresh), CD_ERR_BAD_HANDLE);
}

TEST_F(CameraSdk, RefusesAVersionRecordOfAnotherSize) {
  CDVersionRecord version{};
  version.size = 12;
  // A 12-byte version record is refused as the wrong version, a missing record as a bad argument.
  EXPECT_EQ(CDStartSDK(&version, 0), CD_ERR_VERSION);
  EXPECT_EQ(CDStartSDK(nullptr, 0), CD_ERR_BAD_ARGUMENT);
}

// Finishes the SDK from inside the copy's own progress report.
std::uint32_t FinishInsideCallback(std::uint32_t, std::uint32_t, std::uint32_t) {
  CDFinishSDK();
  return 0;
}

TEST_F(CameraSdk, SurvivesTheSdkBeingFinishedFromItsOwnProgressCallback) {
  bus.AddCamera("cam");
  bus.AddFile("cam", "big.jpg", PictureBytes(3 * 1024 * 1024));
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(CDOpenImage(items[0]), CD_OK);
  CDHandle picture = 0;
  ASSERT_EQ(CDGetPicture(items[0], &picture), CD_OK);
  const std::string path = destination.folder() + "big.jpg";
  const CDDestinationRecord record{0, path.c_str()};
  // The copy must fail and leave no file.
  EXPECT_NE(CDGetImageData(picture, &record, FinishInsideCallback, 0, 3), CD_OK);
  EXPECT_TRUE(FilesIn(destination.path()).empty());
}

std::uint32_t stopAtPercent = 0;
std::uint32_t StopAt(std::uint32_t percent, std::uint32_t, std::uint32_t) {
  progressSeen.push_back(percent);
  // Any non-zero return abandons the copy; every percentage seen is recorded.
  return percent >= stopAtPercent ? 1u : CD_OK;
}

TEST_F(CameraSdk, ANonZeroProgressResultAbandonsTheDownloadUnlessThePictureIsComplete) {
  // 200 KB at 5 MB/s: chunks of 100 KB, so the callback sees 50, 99 and 100.
  bus.AddCamera("cam", R"({"bytes_per_second": 5000000})");
  bus.AddFile("cam", "IMG_0001.JPG", PictureBytes(200000));
  destination.write("IMG_0001.JPG", "an older picture");
  const std::vector<CDHandle> items = OnlyCameraItems();
  ASSERT_EQ(items.size(), 1u);
  const std::string path = destination.folder() + "IMG_0001.JPG";
  const auto download = [&](std::uint32_t stopAt) {
    stopAtPercent = stopAt;
    progressSeen.clear();
    EXPECT_EQ(CDOpenImage(items[0]), CD_OK);
    CDHandle picture = 0;
    EXPECT_EQ(CDGetPicture(items[0], &picture), CD_OK);
    const CDDestinationRecord record{0, path.c_str()};
    const CDResult result = CDGetImageData(picture, &record, StopAt, 0, 3);
    CDCloseImage(items[0]);
    return result;
  };

  // Stopping at the first report, 50, cancels the copy: no report follows and the older file
  // stays.
  EXPECT_EQ(download(1), CD_ERR_CANCELLED);
  EXPECT_EQ(progressSeen, std::vector<std::uint32_t>{50}) << "no further chunk after the stop";
  EXPECT_EQ(ReadFileBytes(destination / "IMG_0001.JPG"), "an older picture");
  EXPECT_EQ(FilesIn(destination.path()), std::vector<std::string>{"IMG_0001.JPG"});

  // Downloads never replace a file, so the older picture makes way for the complete one.
  fs::remove(destination / "IMG_0001.JPG");
  EXPECT_EQ(download(100), CD_OK) << "asked at 100, the picture is already complete";
  EXPECT_EQ(ReadFileBytes(destination / "IMG_0001.JPG"), PictureBytes(200000));
}

// A plain TEST, so the SDK is not started. The generation number changes when a camera is plugged,
// replaced or unplugged, and stays the same when only a picture is added.
TEST(CameraSdkGeneration, ChangesWithTheCamerasOnTheBusWhetherOrNotTheSdkIsStarted) {
  SimulatedBus bus;
  const auto generation = [] {
    std::uint32_t value = 0;
    EXPECT_EQ(CDGetDeviceGeneration(&value), CD_OK) << "the SDK is not started";
    return value;
  };
  std::uint32_t last = generation();
  EXPECT_EQ(generation(), last);
  const auto changed = [&] {
    const std::uint32_t now = generation();
    const bool differs = now != last;
    last = now;
    return differs;
  };
  bus.AddCamera("cam");
  EXPECT_TRUE(changed()) << "plugged";
  bus.AddFile("cam", "IMG_0001.JPG", "x");
  EXPECT_FALSE(changed()) << "a new picture is no new camera";
  bus.RemoveCamera("cam");
  bus.AddCamera("other");
  EXPECT_TRUE(changed()) << "replaced";
  bus.RemoveCamera("other");
  EXPECT_TRUE(changed()) << "unplugged";
  EXPECT_EQ(CDGetDeviceGeneration(nullptr), CD_ERR_BAD_ARGUMENT);
}

}  // namespace

// Without a bus the SDK serves libgphoto2's cameras, and libgphoto2 unloads its drivers after
// use, so the leak checker can name a driver's allocation only by the library frames above
// it: record whole stacks, not just the top.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
