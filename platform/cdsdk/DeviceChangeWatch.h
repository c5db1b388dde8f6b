#pragma once

#include <cstdint>
#include <string>

#include "fileio/UniqueFd.h"

namespace cdsdk {

/// Tells cheaply whether the set of connected cameras may have changed: it compares the
/// USB devices (names and device numbers under the sysfs folder) with the last look and asks
/// the kernel, without waiting, whether the mount table changed. Costs well under a
/// millisecond, so it can run on every poll where a full detection cannot.
class DeviceChangeWatch {
public:
  /// `usbDevices` is the sysfs folder of USB devices; `mountTable` a mountinfo file of /proc.
  explicit DeviceChangeWatch(std::string usbDevices = "/sys/bus/usb/devices",
                             const std::string& mountTable = "/proc/self/mountinfo");

  /// A number that changes whenever something was plugged, unplugged, renumbered, mounted
  /// or unmounted since the previous call.
  std::uint64_t Generation();

private:
  std::string UsbFingerprint() const;
  bool MountTableChanged();

  std::string usbDevices_;
  fileio::UniqueFd mountTable_;
  std::string fingerprint_;
  std::uint64_t generation_ = 1;
};

}  // namespace cdsdk
