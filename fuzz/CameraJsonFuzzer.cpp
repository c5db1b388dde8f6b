// Reads arbitrary bytes as a simulated camera's camera.json. Whatever the reader accepts
// must describe nothing outside the camera folder. The camera it describes is then served
// from a crafted folder, as a hostile memory card would be: links out of the folder (to a
// file, to a folder, to /dev/zero), a link inside it and a FIFO. Whatever the description
// names, the camera reads and deletes nothing outside its folder and never waits on the
// FIFO. Any crash, sanitizer report or timeout is a finding.

#include "CopyTarget.h"
#include "SimulatedCameraConfig.h"
#include "SimulatorBackend.h"
#include "fileio/UniqueFd.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzScratch.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPicture[] = "the camera's picture";
constexpr char kSecret[] = "a file beside the camera";

// Every item and volume folder of an accepted description lies below the camera folder.
bool StaysBelow(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

/// The bus of simulated cameras, with the crafted camera "cam" and the files beside it.
struct CraftedCard {
  fs::path bus = fs::path(fuzz::ScratchFolder()) / "bus";
  fs::path camera = bus / "cam";
  fs::path outside = fs::path(fuzz::ScratchFolder()) / "outside";

  CraftedCard() {
    Write(outside / "SECRET.JPG", kSecret);
    Write(outside / "DCIM" / "IMG_0009.JPG", kSecret);
    fs::create_directories(camera / "DCIM");
    fs::create_symlink(outside / "SECRET.JPG", camera / "ABS.JPG");
    fs::create_symlink("../../outside/SECRET.JPG", camera / "OUT.JPG");
    fs::create_symlink("IMG_0001.JPG", camera / "IN.JPG");
    fs::create_symlink("/dev/zero", camera / "ZERO.JPG");
    fs::create_directory_symlink(outside, camera / "OUTDIR");
    fs::create_directory_symlink("../../../outside/DCIM", camera / "DCIM" / "101LINK");
    if (mkfifo((camera / "FIFO.JPG").c_str(), 0600) != 0) std::abort();
  }

  /// Puts back the camera's own pictures that the last input deleted.
  void Refill() const {
    for (const fs::path& file : {camera / "IMG_0001.JPG", camera / "DCIM" / "IMG_0002.JPG"})
      if (!fs::exists(file)) Write(file, kPicture);
  }

  bool OutsideUntouched() const {
    return Contents(outside / "SECRET.JPG") == kSecret &&
           Contents(outside / "DCIM" / "IMG_0009.JPG") == kSecret;
  }
};

/// Lists, reads and deletes every item of the crafted camera on `bus`, as its camera.json
/// describes it.
void Serve(const fs::path& bus) {
  cdsdk::SimulatorBackend backend(bus);
  cdsdk::CameraBackend::OpenFailure failure{};
  const std::unique_ptr<cdsdk::CameraDevice> camera = backend.Open("cam", failure);
  if (!camera) return;
  const fileio::UniqueFd copy(memfd_create("copy", MFD_CLOEXEC));
  fuzz::Check(copy.IsOpen());
  for (std::size_t volume = 0; volume < camera->VolumeCount(); ++volume) {
    camera->Capacity(volume);
    const auto items = camera->Items(volume);
    if (!items) continue;
    for (const cdsdk::ItemDescription& item : *items) {
      if (!camera->OpenItem(volume, item)) continue;
      fuzz::Check(ftruncate(copy.Get(), 0) == 0);
      cdsdk::CopyTarget target(copy.Get());
      camera->CopyItem(volume, item, target, [](std::uint64_t, std::uint64_t) { return true; });
      // Whatever was copied (the pictures, camera.json itself) is the camera's.
      char read[sizeof kSecret] = {};
      fuzz::Check(
          std::string(read, std::max<ssize_t>(0, pread(copy.Get(), read, sizeof read, 0))) !=
          std::string(kSecret, sizeof kSecret - 1));
      camera->DeleteItem(volume, item);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CraftedCard card;
  card.Refill();
  fuzz::WriteScratchFile("bus/cam/camera.json", data, size);
  std::string error;
  const std::optional<cdsdk::SimulatedCameraConfig> camera =
      cdsdk::ReadSimulatedCamera(card.camera, error);
  fuzz::Check(camera.has_value() == error.empty());
  if (!camera) return 0;
  for (const cdsdk::SimulatedVolumeConfig& volume : camera->volumes) {
    fuzz::Check(StaysBelow(volume.folder, card.camera));
    if (!volume.items) continue;
    for (const cdsdk::SimulatedItemConfig& item : *volume.items)
      fuzz::Check(StaysBelow(volume.folder / item.path, card.camera));
  }
  // A throttled camera would spend the run waiting; its reads are the same otherwise.
  if (camera->bytesPerSecond == 0) Serve(card.bus);
  fuzz::Check(card.OutsideUntouched());
  return 0;
}
