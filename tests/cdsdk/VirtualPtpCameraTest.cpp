// A PTP camera through libgphoto2's ptp2 driver: libgphoto2's virtual USB camera, built by
// scripts/build-vusb.sh, serves the folder "vcamera" of the working directory.
#include "ScopedEnv.h"
#include "TempDir.h"
#include "cdsdk/GPhotoBackend.h"
#include "cdsdk/cdsdk.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using cdsdk::GPhotoBackend;

/// The folder holding the virtual camera's driver built for the installed libgphoto2.
std::optional<fs::path> VirtualCameraDriver() {
  // Looks for the driver in a cache folder named after the installed libgphoto2 package version;
  // VUSB_CACHE replaces the default folder under HOME, and /tmp stands in when HOME is unset.
  std::string version;
  if (FILE* query = ::popen("dpkg-query -W -f='${Version}' libgphoto2-6 2>/dev/null", "r")) {
    char buffer[128] = {};
    if (std::fgets(buffer, sizeof buffer, query) != nullptr) version = buffer;
    ::pclose(query);
  }
  const char* cache = std::getenv("VUSB_CACHE");
  const char* home = std::getenv("HOME");
  const fs::path folder = cache != nullptr
                              ? fs::path(cache) / version
                              : fs::path(home ? home : "/tmp") / ".cache/pixferry-vusb" / version;
  // An empty version means the query gave nothing, so no driver is used even if a vusb.so lies at
  // the bare cache root.
  if (version.empty() || !fs::exists(folder / "vusb.so")) return std::nullopt;
  return folder;
}

// The port at which the virtual camera is expected; its bus and device part also names the ids
// file written in SetUp.
constexpr const char* kPort = "usb:001,001";
const fs::path kPhotos = fs::path(QB_TESTDATA_DIR) / "photos" / "canon";

class VirtualPtpCamera : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::is_directory(kPhotos)) GTEST_SKIP() << "no test pictures at " << kPhotos;
    const std::optional<fs::path> driver = VirtualCameraDriver();
    if (!driver)
      GTEST_SKIP() << "libgphoto2's virtual PTP camera is not built; scripts/build-vusb.sh "
                      "builds it from Debian's source package";
    // The driver keeps the camera's USB ids in statics; libgphoto2 unloads its port drivers
    // between uses, so keep this one loaded.
    ASSERT_NE(::dlopen((*driver / "vusb.so").c_str(), RTLD_NOW | RTLD_NODELETE), nullptr);
    // IOLIBS points libgphoto2's port driver search at the built folder; it is held in an optional
    // so it is set only once the driver has loaded, and restored when the fixture ends.
    ioLibs_.emplace("IOLIBS", driver->string());
    // The virtual camera reads vcamera and the ids file relative to the working directory, so the
    // test runs inside folder_, and TearDown leaves it before the folder is removed.
    ASSERT_EQ(::chdir(folder_.path().c_str()), 0);
    fs::create_directories(folder_ / "vcamera");
    fs::copy_file(kPhotos / "Canon PowerShot SD600.jpg", folder_ / "vcamera" / "IMG_0001.JPG");
    fs::copy_file(kPhotos / "Canon PowerShot A20.jpg", folder_ / "vcamera" / "IMG_0002.JPG");
    std::ofstream(folder_ / "vcamera" / "IMG_0002.XMP") << "<x:xmpmeta/>";
    std::ofstream(folder_ / "vcamera" / "IMG_0003.HEIC") << "not really HEIF";
    std::ofstream(folder_ / "vcamera" / "MVI_0004.MOV") << "not really a movie";
    // NOTES.TXT has no media kind, and the expected listing below leaves it out.
    std::ofstream(folder_ / "vcamera" / "NOTES.TXT") << "the camera's own";
    // The port's file holds the USB ids the camera answers with (here a model the ptp2
    // driver serves). Present when the port opens, it would be replayed as recorded traffic,
    // so it goes once the camera is detected.
    const unsigned char ids[] = {0xB0, 0x04, 0x37, 0x04};
    std::ofstream("001,001", std::ios::binary).write(reinterpret_cast<const char*>(ids), 4);
  }
  void TearDown() override { EXPECT_EQ(::chdir("/"), 0); }

  std::unique_ptr<cdsdk::CameraDevice> DetectAndOpen(GPhotoBackend& backend) {
    std::string name;
    for (const cdsdk::DeviceDescription& device : backend.Devices())
      if (device.port == kPort) name = device.name;
    // The detected name must contain the model the ids file selects.
    EXPECT_NE(name.find("D750"), std::string::npos) << "detected: '" << name << "'";
    fs::remove("001,001");
    GPhotoBackend::OpenFailure failure{};
    auto camera = backend.Open(kPort, failure);
    EXPECT_TRUE(camera) << "open failed: " << static_cast<int>(failure);
    return camera;
  }

  TempDir folder_;
  std::optional<ScopedEnv> ioLibs_;
  TempDir output_;
};

TEST_F(VirtualPtpCamera, ListsDownloadsCancelsAndDeletes) {
  GPhotoBackend backend;
  const auto camera = DetectAndOpen(backend);
  ASSERT_TRUE(camera);
  ASSERT_GE(camera->VolumeCount(), 1u);
  EXPECT_FALSE(camera->Serial().empty()) << "PTP cameras tell their serial number";
  const std::optional<cdsdk::VolumeCapacity> capacity = camera->Capacity(0);
  ASSERT_TRUE(capacity);
  EXPECT_LE(capacity->freeBytes, capacity->totalBytes);

  const auto items = camera->Items(0);
  ASSERT_TRUE(items);
  const cdsdk::ItemDescription* picture = nullptr;
  std::map<std::string, cdsdk::MediaKind> kinds;
  for (const cdsdk::ItemDescription& item : *items) {
    if (item.name == "IMG_0001.JPG") picture = &item;
    kinds[item.name] = item.kind;
    // Every item's path ends in its own name, whatever folder the camera puts it in.
    EXPECT_TRUE(item.path.ends_with("/" + item.name)) << item.path;
  }
  using enum cdsdk::MediaKind;
  EXPECT_EQ(kinds, (std::map<std::string, cdsdk::MediaKind>{{"IMG_0001.JPG", kPicture},
                                                            {"IMG_0002.JPG", kPicture},
                                                            {"IMG_0002.XMP", kSideFile},
                                                            {"IMG_0003.HEIC", kPicture},
                                                            {"MVI_0004.MOV", kMovie}}));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->sizeBytes, fs::file_size(folder_ / "vcamera" / "IMG_0001.JPG"));
  EXPECT_TRUE(picture->flags & CD_ITEM_FLAG_SELECTED);

  // Set by copy from the target's digest after each copy, whether or not the copy succeeded.
  fileio::ContentDigest hash{};
  const auto copy = [&](const cdsdk::ItemDescription& item, const cdsdk::CopyProgress& progress) {
    const fs::path file = output_ / "copy";
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    cdsdk::CopyTarget target(fd);
    const bool copied = camera->CopyItem(0, item, target, progress) == cdsdk::CopyOutcome::kCopied;
    hash = target.Digest();
    ::close(fd);
    return copied;
  };
  std::vector<std::uint64_t> reports;
  ASSERT_TRUE(copy(*picture, [&](std::uint64_t done, std::uint64_t) {
    reports.push_back(done);
    return true;
  }));
  const std::string bytes = ReadFile(folder_ / "vcamera" / "IMG_0001.JPG");
  EXPECT_EQ(ReadFile(output_ / "copy"), bytes);
  fileio::ContentHasher expected;
  expected.Update(bytes.data(), bytes.size());
  EXPECT_EQ(hash, expected.Digest()) << "the data libgphoto2 wrote was hashed as it came";
  EXPECT_GT(reports.size(), 1u);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

  // A progress callback that returns false cancels the copy, and CopyItem then reports it as not
  // copied.
  EXPECT_FALSE(copy(*picture, [](std::uint64_t, std::uint64_t) { return false; }));
  cdsdk::ItemDescription unknown = *picture;
  unknown.name = "IMG_9999.JPG";
  // A copy of the picture's description under a name the camera lacks can neither be copied nor
  // deleted.
  EXPECT_FALSE(copy(unknown, [](std::uint64_t, std::uint64_t) { return true; }));
  EXPECT_FALSE(camera->DeleteItem(0, unknown));

  EXPECT_TRUE(camera->DeleteItem(0, *picture));  // the virtual camera only pretends
}

}  // namespace
