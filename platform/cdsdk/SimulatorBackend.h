#pragma once

#include "CameraBackend.h"

namespace cdsdk {

/// Serves the simulated cameras of the folder that CDSDK_SIMULATOR names (the bus): every
/// subfolder is a connected camera, listed in byte order of the subfolder names and looked
/// at afresh by every enumeration, so adding or removing a subfolder plugs or unplugs it.
/// A camera whose camera.json is malformed is left out and reported once on stderr.
class SimulatorBackend final : public CameraBackend {
public:
  std::vector<DeviceDescription> Devices() override;
  /// A fingerprint of the bus folder's path and of its entries' names and inodes, so that
  /// plugging, unplugging or replacing a camera changes it.
  std::uint64_t DeviceGeneration() override;
  std::unique_ptr<CameraDevice> Open(const std::string& port, OpenFailure& failure) override;
};

}  // namespace cdsdk
