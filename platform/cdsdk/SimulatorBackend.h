#pragma once

#include "CameraBackend.h"

#include <filesystem>

namespace cdsdk {

/// Serves the simulated cameras of a folder (the bus): every subfolder is a connected
/// camera, its name the camera's port, listed in byte order of the subfolder names and
/// looked at afresh by every enumeration, so adding or removing a subfolder plugs or unplugs
/// it. A camera whose camera.json is malformed is left out and reported once on stderr.
class SimulatorBackend final : public CameraBackend {
public:
  explicit SimulatorBackend(std::filesystem::path bus) : bus_(std::move(bus)) {}

  std::vector<DeviceDescription> Devices() override;
  /// A fingerprint of the bus folder's path and of its entries' names and inodes, so that
  /// plugging, unplugging or replacing a camera changes it.
  std::uint64_t DeviceGeneration() override;
  std::unique_ptr<CameraDevice> Open(const std::string& port, OpenFailure& failure) override;
  /// The camera's subfolder of the bus.
  std::optional<std::string> PortFolder(const std::string& port) override;

private:
  std::filesystem::path bus_;
};

}  // namespace cdsdk
