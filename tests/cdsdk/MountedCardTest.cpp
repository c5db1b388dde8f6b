// Real libgphoto2 detection of a memory card: the process enters a mount namespace of its
// own (main, before any thread starts) and mounts small tmpfs cards there, so nothing is
// seen outside it and every mount ends with the process.
#include "ScopedEnv.h"
#include "TempDir.h"
#include "cdsdk/GPhotoBackend.h"
#include "cdsdk/cdsdk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using cdsdk::GPhotoBackend;

// Starts non-empty so that MountedCard::SetUp skips every test if main never entered the
// namespace; EnterPrivateMountNamespace clears it on success or replaces it with the step that
// failed.
std::string g_namespaceProblem = "main did not run";  // empty once the namespace is ours

// Tries a plain mount namespace first and falls back to a user namespace plus a mount namespace
// when the process may not mount; then makes every mount under / private so the tmpfs cards do not
// propagate back to the parent namespace.
void EnterPrivateMountNamespace() {
  // Read before unshare, because inside a new user namespace these ids show as unmapped until the
  // maps are written.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    // Without the right to mount, a user namespace gives it inside this process alone.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      g_namespaceProblem = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    // An unprivileged process must deny setgroups before it may write gid_map; each map makes the
    // outer uid or gid appear as 0 inside, a range one id wide.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    g_namespaceProblem = std::string("making / private: ") + std::strerror(errno);
    return;
  }
  g_namespaceProblem.clear();
}

constexpr std::int64_t kShotTime = 1622887200;  // 2021-06-05 10:00:00 UTC
const fs::path kPhotos = fs::path(QB_TESTDATA_DIR) / "photos" / "canon";

/// A card mounted at <temp>/CARD holding real pictures, a HEIF picture, a side file, a movie
/// and a sound file of no picture.
class MountedCard : public ::testing::Test {
protected:
  // Skips rather than fails when the namespace, the sample pictures or the tmpfs mount are
  // missing; otherwise each test starts with a freshly mounted and filled card.
  void SetUp() override {
    if (!g_namespaceProblem.empty())
      GTEST_SKIP() << "no private mount namespace for the card (" << g_namespaceProblem
                   << "); run as root or where user namespaces are allowed";
    if (!fs::is_directory(kPhotos)) GTEST_SKIP() << "no test pictures at " << kPhotos;
    fs::create_directory(mountPoint_);
    if (!Mount()) GTEST_SKIP() << "cannot mount a tmpfs card here: " << std::strerror(errno);
    Fill();
  }

  // The 32 MiB size here is what the volume test checks totalBytes against.
  bool Mount() { return ::mount("card", mountPoint_.c_str(), "tmpfs", 0, "size=32m") == 0; }
  // Mounts and refills the card after Remove, as a card put back; a failed ASSERT here ends only
  // this helper, not the calling test.
  void Insert() {
    ASSERT_TRUE(Mount()) << std::strerror(errno);
    Fill();
  }

  void Fill() {
    AddFile("IMG_0001.JPG", ReadFile(kPhotos / "Canon PowerShot SD600.jpg"));
    AddFile("IMG_0002.JPG", ReadFile(kPhotos / "Canon PowerShot A20.jpg"));
    AddFile("MVI_0003.MOV", "not really a movie");
    AddFile("SND_0004.WAV", "not really a sound");
    AddFile("IMG_0005.HEIC", "not really HEIF");  // the directory driver hides these two
    AddFile("IMG_0001.XMP", "<x:xmpmeta/>");
  }

  void AddFile(const std::string& name, const std::string& content) {
    const fs::path file = mountPoint_ / "DCIM" / "100CANON" / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    // Access and modification times are both set to kShotTime so the listing's modifiedTime can be
    // compared exactly.
    const timespec times[2] = {{kShotTime, 0}, {kShotTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  }

  // A lazy unmount detaches the card even while files on it are held open, which lets a test pull
  // the card in the middle of a download.
  void Remove() { ASSERT_EQ(::umount2(mountPoint_.c_str(), MNT_DETACH), 0); }

  fs::path CardFile(const std::string& name) const {
    return mountPoint_ / "DCIM" / "100CANON" / name;
  }
  // The port the backend is expected to report for this card: disk: followed by the mount point.
  std::string Port() const { return "disk:" + mountPoint_.string(); }

  /// The card among the cameras the backend lists.
  static bool Lists(GPhotoBackend& backend, const std::string& port) {
    for (const cdsdk::DeviceDescription& device : backend.Devices())
      if (device.port == port) return true;
    return false;
  }

  // Uses EXPECT rather than ASSERT so it can still return the pointer; callers check it for null
  // themselves.
  std::unique_ptr<cdsdk::CameraDevice> OpenCard(GPhotoBackend& backend) {
    EXPECT_TRUE(Lists(backend, Port()));
    GPhotoBackend::OpenFailure failure{};
    auto camera = backend.Open(Port(), failure);
    EXPECT_TRUE(camera);
    return camera;
  }

  static const cdsdk::ItemDescription* Find(const std::vector<cdsdk::ItemDescription>& items,
                                            const std::string& name) {
    for (const cdsdk::ItemDescription& item : items)
      if (item.name == name) return &item;
    return nullptr;
  }

  ScopedEnv noSimulator_{"CDSDK_SIMULATOR", std::nullopt};  // the card, not simulated cameras
  TempDir temp_;
  TempDir output_;
  // Declared after temp_ because its initializer uses temp_, and members are initialized in
  // declaration order.
  fs::path mountPoint_ = temp_ / "CARD";
};

// Results of one Get call, filled by RecordProgress through g_download, which Get points at its
// local Download only around CDGetImageData.
struct Download {
  CDResult result = CD_OK;
  std::vector<std::uint32_t> percents;
  std::function<void()> duringCopy;
};
Download* g_download = nullptr;

std::uint32_t RecordProgress(std::uint32_t percent, std::uint32_t, std::uint32_t) {
  // duringCopy runs once, at the first progress report, so an action such as pulling the card
  // happens after the copy has begun but before it ends.
  if (g_download->percents.empty() && g_download->duringCopy) g_download->duringCopy();
  g_download->percents.push_back(percent);
  return CD_OK;
}

/// The C interface over the SDK's own backend, started for one test.
class MountedCardSdk : public MountedCard {
protected:
  void SetUp() override {
    MountedCard::SetUp();
    // The base SetUp may have skipped the test; returning here keeps the SDK from starting, and
    // started_ lets TearDown finish it only if it did start.
    if (IsSkipped()) return;
    CDVersionRecord version{};
    version.size = sizeof version;
    version.major = 6;
    ASSERT_EQ(CDStartSDK(&version, 0), CD_OK);
    started_ = true;
  }
  void TearDown() override {
    if (started_) CDFinishSDK();
  }

  /// Opens the card and lists its one volume's items by name.
  void OpenCard() {
    CDHandle enumeration = 0;
    ASSERT_EQ(CDEnumDeviceReset(1, &enumeration), CD_OK);
    CDDeviceRecord record{};
    bool found = false;
    while (!found && CDEnumDeviceNext(enumeration, &record) == CD_OK) found = Port() == record.port;
    CDEnumDeviceRelease(enumeration);
    ASSERT_TRUE(found) << "the card was not detected";
    EXPECT_STREQ(record.name, "CARD");
    ASSERT_EQ(CDOpenSource(&record, &source_), CD_OK);
    CDHandle volumes = 0;
    ASSERT_EQ(CDEnumVolumeReset(source_, &volumes), CD_OK);
    ASSERT_EQ(CDEnumVolumeNext(volumes, &volume_), CD_OK);
    CDHandle another = 0;
    // The card must expose exactly one volume.
    EXPECT_EQ(CDEnumVolumeNext(volumes, &another), CD_ERR_NO_MORE);
    CDEnumVolumeRelease(volumes);
    CDHandle items = 0;
    ASSERT_EQ(CDEnumImageItemReset(volume_, 8, 1, &items), CD_OK);
    CDHandle item = 0;
    while (CDEnumImageItemNext(items, &item) == CD_OK) {
      CDItemRecord info{};
      ASSERT_EQ(CDGetItemInfo(item, &info), CD_OK);
      // Each item's handle is kept together with a copy of its record, by name, for Get and the
      // delete checks.
      items_[info.name] = {item, info};
    }
    CDEnumItemRelease(items);
  }

  Download Get(const std::string& name, const fs::path& destination,
               std::function<void()> duringCopy = {}) {
    Download download;
    download.duringCopy = std::move(duringCopy);
    g_download = &download;
    // at throws for a name that was not listed, which fails the test instead of using a handle of
    // zero.
    const CDHandle item = items_.at(name).first;
    CDHandle picture = 0;
    EXPECT_EQ(CDOpenImage(item), CD_OK);
    EXPECT_EQ(CDGetPicture(item, &picture), CD_OK);
    const std::string path = destination.string();
    const CDDestinationRecord record{0, path.c_str()};
    download.result = CDGetImageData(picture, &record, RecordProgress, 0, 0);
    // The image is closed and g_download cleared whatever the download returned.
    CDCloseImage(item);
    g_download = nullptr;
    return download;
  }

  bool started_ = false;
  CDHandle source_ = 0;
  CDHandle volume_ = 0;
  std::map<std::string, std::pair<CDHandle, CDItemRecord>> items_;
};

TEST_F(MountedCardSdk, ListsDownloadsAndErasesTheCardsPictures) {
  OpenCard();
  CDVolumeRecord volume{};
  ASSERT_EQ(CDGetVolumeInfo(volume_, &volume), CD_OK);
  // Copied out of the packed record: the test macros take references.
  const std::uint64_t total = volume.totalBytes, free = volume.freeBytes;
  // 32u << 20 is 33554432 bytes, the size=32m given to the tmpfs mount.
  EXPECT_EQ(total, 32u << 20);
  EXPECT_GT(free, 0u);
  EXPECT_LT(free, total);

  // What a person shot is listed and taken; the sound file of no picture stays.
  const std::map<std::string, unsigned> kinds = {{"IMG_0001.JPG", CD_ITEM_KIND_PICTURE},
                                                 {"IMG_0001.XMP", CD_ITEM_KIND_SIDE_FILE},
                                                 {"IMG_0002.JPG", CD_ITEM_KIND_PICTURE},
                                                 {"IMG_0005.HEIC", CD_ITEM_KIND_PICTURE},
                                                 {"MVI_0003.MOV", CD_ITEM_KIND_MOVIE}};
  // SND_0004.WAV is not in kinds, so this size check together with contains below shows it is not
  // listed.
  ASSERT_EQ(items_.size(), kinds.size());
  for (const auto& [name, item] : items_) {
    const CDItemRecord& info = item.second;
    const std::uint64_t size = info.sizeBytes;
    const std::int64_t time = info.modifiedTime;
    ASSERT_TRUE(kinds.contains(name)) << name;
    EXPECT_EQ(info.kind, kinds.at(name)) << name;
    EXPECT_EQ(size, fs::file_size(CardFile(name))) << name;
    EXPECT_EQ(time, kShotTime) << name;
    // Every listed item comes back preselected.
    EXPECT_TRUE(info.flags & CD_ITEM_FLAG_SELECTED) << name;
    char path[256];
    ASSERT_EQ(CDGetItemPath(item.first, path, sizeof path), CD_OK);
    EXPECT_EQ(std::string(path), "/DCIM/100CANON/" + name);
  }

  // The HEIC item is downloaded as well, so a file listed as a picture is copied whole even when
  // its content is not a real image.
  for (const char* name : {"IMG_0001.JPG", "IMG_0005.HEIC"}) {
    SCOPED_TRACE(name);
    const Download download = Get(name, output_ / name);
    ASSERT_EQ(download.result, CD_OK);
    EXPECT_EQ(ReadFile(output_ / name), ReadFile(CardFile(name)));
  }
  const Download download = Get("IMG_0002.JPG", output_ / "IMG_0002.JPG");
  // More than three reports, rising, starting below half and ending at 100, shows progress came
  // during the copy and not only at its end.
  ASSERT_GT(download.percents.size(), 3u);
  EXPECT_TRUE(std::is_sorted(download.percents.begin(), download.percents.end()));
  EXPECT_LT(download.percents.front(), 50u);
  EXPECT_EQ(download.percents.back(), 100u);

  // Deleting removes that one file only; the other picture and the unlisted WAV stay on the card.
  EXPECT_EQ(CDDeleteImage(volume_, items_.at("IMG_0002.JPG").first), CD_OK);
  EXPECT_FALSE(fs::exists(CardFile("IMG_0002.JPG")));
  EXPECT_TRUE(fs::exists(CardFile("IMG_0001.JPG")));
  EXPECT_TRUE(fs::exists(CardFile("SND_0004.WAV")));
}

// Each crafted entry is a symlink, a FIFO or a device node under a picture name; none may be
// listed, and a link swapped in after listing must be refused.
TEST_F(MountedCardSdk, ACraftedCardServesOnlyItsOwnRegularFiles) {
  // Beside the card, a file of the user's that no link on the card may bring into the folder.
  const fs::path secret = temp_.write("secret/IMG_0009.JPG", "the user's own file");
  const fs::path folder = CardFile("");
  fs::create_symlink(secret, folder / "IMG_0005.JPG");
  fs::create_symlink("/dev/zero", folder / "IMG_0006.JPG");
  fs::create_symlink("IMG_0001.JPG", folder / "IMG_0007.JPG");
  fs::create_directory_symlink(secret.parent_path(), mountPoint_ / "DCIM" / "101LINK");
  ASSERT_EQ(::mkfifo((folder / "IMG_0008.JPG").c_str(), 0600), 0);  // opening it would block
  // A device node, where the namespace lets this process make one.
  ::mknod((folder / "IMG_0010.JPG").c_str(), S_IFCHR | 0600, makedev(1, 5));

  OpenCard();
  std::vector<std::string> names;
  for (const auto& [name, item] : items_) names.push_back(name);
  // items_ is a std::map, so the names come out sorted; IMG_0005.JPG through IMG_0010.JPG and
  // anything under 101LINK must all be absent.
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_0001.JPG", "IMG_0001.XMP", "IMG_0002.JPG",
                                             "IMG_0005.HEIC", "MVI_0003.MOV"}));
  EXPECT_EQ(Get("IMG_0001.JPG", output_ / "IMG_0001.JPG").result, CD_OK);

  // A picture swapped for a link after the listing is neither read nor deleted.
  fs::remove(CardFile("IMG_0002.JPG"));
  fs::create_symlink(secret, CardFile("IMG_0002.JPG"));
  const CDHandle swapped = items_.at("IMG_0002.JPG").first;
  EXPECT_NE(CDOpenImage(swapped), CD_OK);
  EXPECT_NE(CDDeleteImage(volume_, swapped), CD_OK);
  // Only the earlier genuine download reached the output folder.
  EXPECT_EQ(FilesIn(output_.path()), std::vector<std::string>{"IMG_0001.JPG"});
  EXPECT_EQ(ReadFile(secret), "the user's own file");
  // The swapped-in link itself survives the refused delete.
  EXPECT_TRUE(fs::is_symlink(CardFile("IMG_0002.JPG")));
}

TEST_F(MountedCardSdk, CardPulledDuringADownloadFailsAndLeavesNoFile) {
  OpenCard();
  // Remove runs at the first progress report, detaching the card while its file is being read.
  const Download download = Get("IMG_0001.JPG", output_ / "IMG_0001.JPG", [this] { Remove(); });
  EXPECT_NE(download.result, CD_OK);
  // The failed download leaves nothing at the destination, not even a partial file.
  EXPECT_TRUE(fs::is_empty(output_.path()));
  CDVolumeRecord volume{};
  // Once the card is gone, both the volume's info and a fresh item listing fail.
  EXPECT_NE(CDGetVolumeInfo(volume_, &volume), CD_OK);
  CDHandle items = 0;
  EXPECT_NE(CDEnumImageItemReset(volume_, 8, 1, &items), CD_OK);
}

// Repeated Devices calls reuse the first detection while nothing changes; unmounting changes the
// device generation, drops the card from the list and makes Open report kGone.
TEST_F(MountedCard, PollsRunDetectionOnlyWhenCardsComeAndGo) {
  GPhotoBackend backend;
  EXPECT_TRUE(Lists(backend, Port()));
  for (int poll = 0; poll < 100; ++poll) backend.Devices();
  EXPECT_EQ(backend.DetectionCount(), 1u);

  const std::uint64_t generation = backend.DeviceGeneration();
  Remove();
  EXPECT_NE(backend.DeviceGeneration(), generation);
  EXPECT_FALSE(Lists(backend, Port()));
  GPhotoBackend::OpenFailure failure{};
  EXPECT_FALSE(backend.Open(Port(), failure));
  EXPECT_EQ(failure, GPhotoBackend::OpenFailure::kGone);

  Insert();
  EXPECT_TRUE(Lists(backend, Port()));
  // Three detections in all: the first, one after the removal and one after the card came back.
  EXPECT_EQ(backend.DetectionCount(), 3u);
}

// Two mount points that both end in CARD must be given distinct names, the second with (2)
// appended.
TEST_F(MountedCard, TwoCardsOfOneNameAreToldApart) {
  const fs::path second = temp_ / "other" / "CARD";
  fs::create_directories(second);
  ASSERT_EQ(::mount("card2", second.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  // An empty DCIM folder is all the second card holds, and the test expects that to be enough for
  // it to be listed.
  fs::create_directories(second / "DCIM");
  std::vector<std::string> names;
  for (const cdsdk::DeviceDescription& device : GPhotoBackend().Devices())
    if (device.port == Port() || device.port == "disk:" + second.string())
      names.push_back(device.name);
  // Sorted so the check does not depend on the order in which the backend lists devices.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CARD", "CARD (2)"}));
}

TEST_F(MountedCard, ACardThatChangesUnderTheDownloadFailsIt) {
  // A short stall timeout makes a read that waits for missing bytes give up well inside the
  // five-second bound checked below.
  GPhotoBackend backend({.stallTimeout = std::chrono::milliseconds(300)});
  auto camera = OpenCard(backend);
  ASSERT_TRUE(camera);
  const auto items = camera->Items(0);
  ASSERT_TRUE(items);
  const cdsdk::ItemDescription* picture = Find(*items, "IMG_0001.JPG");
  ASSERT_NE(picture, nullptr);

  // Each change makes the file on the card differ in size from what the listing recorded, or
  // removes it.
  const auto shrink = [&] { fs::resize_file(CardFile("IMG_0001.JPG"), 100000); };
  const auto grow = [&] { std::ofstream(CardFile("IMG_0001.JPG"), std::ios::app) << "more"; };
  const auto remove = [&] { fs::remove(CardFile("IMG_0001.JPG")); };
  const struct {
    const char* what;
    std::function<void()> before;
    std::function<void()> during;
  } cases[] = {
      {"shrank while read", {}, shrink},  // the driver would wait forever for the rest
      {"shrank after listing", shrink, {}},
      {"grew after listing", grow, {}},
      {"vanished after listing", remove, {}},
  };
  for (const auto& test : cases) {
    // Every case starts from the original picture with its listed time, so one case's change does
    // not carry into the next.
    AddFile("IMG_0001.JPG", ReadFile(kPhotos / "Canon PowerShot SD600.jpg"));
    if (test.before) test.before();
    const fs::path copy = output_ / "copy";
    const int fd = ::open(copy.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    bool changed = false;
    const auto started = std::chrono::steady_clock::now();
    cdsdk::CopyTarget target(fd);
    const cdsdk::CopyOutcome outcome =
        camera->CopyItem(0, *picture, target, [&](std::uint64_t, std::uint64_t) {
          // exchange makes the during action run only at the first progress callback of the copy.
          if (test.during && !std::exchange(changed, true)) test.during();
          return true;
        });
    // Whole is what the SDK takes: the data ended where the listing said.
    const bool copied =
        outcome == cdsdk::CopyOutcome::kCopied && target.Bytes() == picture->sizeBytes;
    ::close(fd);
    EXPECT_FALSE(copied) << test.what;
    // The time bound catches a copy that hangs on the shrunk file instead of failing.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << test.what;
  }
}

}  // namespace

// libgphoto2 unloads its drivers after use, so the leak checker can name a driver's
// allocation only by the library frames above it: record whole stacks, not just the top.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

int main(int argc, char** argv) {
  EnterPrivateMountNamespace();  // before anything starts a thread
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
