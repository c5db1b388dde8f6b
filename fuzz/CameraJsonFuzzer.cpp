// Reads arbitrary bytes as a simulated camera's camera.json. Whatever the reader accepts
// must describe nothing outside the camera folder. Any crash or sanitizer report is a finding.

#include "cdsdk/SimulatedCameraConfig.h"

#include <cstdint>
#include <string>

#include "FuzzScratch.h"

namespace {

// Every item and volume folder of an accepted description lies below the camera folder.
bool StaysBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteScratchFile("camera.json", data, size);
  const std::filesystem::path folder = std::filesystem::path(fuzz::ScratchFolder()).parent_path();
  std::string error;
  const std::optional<cdsdk::SimulatedCameraConfig> camera =
      cdsdk::ReadSimulatedCamera(folder, error);
  fuzz::Check(camera.has_value() == error.empty());
  if (!camera) return 0;
  for (const cdsdk::SimulatedVolumeConfig& volume : camera->volumes) {
    fuzz::Check(StaysBelow(volume.folder, folder));
    if (!volume.items) continue;
    for (const cdsdk::SimulatedItemConfig& item : *volume.items)
      fuzz::Check(StaysBelow(volume.folder / item.path, folder));
  }
  return 0;
}
