#pragma once

#include "CameraBackend.h"
#include "DeviceChangeWatch.h"

#include <sys/types.h>

#include <chrono>

struct _GPContext;

namespace cdsdk {

struct GPhotoBackendOptions {
  /// A download that makes no progress for this long is cancelled and fails.
  std::chrono::milliseconds stallTimeout{10000};
  std::string usbDevices = "/sys/bus/usb/devices";
  std::string mountTable = "/proc/self/mountinfo";
};

/// Serves the cameras libgphoto2 detects: PTP cameras on USB, and mounted cards holding a
/// DCIM folder ("disk:" ports), which are read through their own file systems
/// (MountedCardCamera). libgphoto2's list of camera models is loaded only once a USB device
/// that may be a camera is there. Detection runs only when the watch says the USB devices or
/// the mount table changed, so polling an unchanged system costs next to nothing.
class GPhotoBackend final : public CameraBackend {
public:
  explicit GPhotoBackend(GPhotoBackendOptions options = {});
  ~GPhotoBackend() override;
  GPhotoBackend(const GPhotoBackend&) = delete;
  GPhotoBackend& operator=(const GPhotoBackend&) = delete;

  std::vector<DeviceDescription> Devices() override;
  std::unique_ptr<CameraDevice> Open(const std::string& port, OpenFailure& failure) override;
  std::uint64_t DeviceGeneration() override;
  /// A mounted card's mount point ("disk:" ports).
  std::optional<std::string> PortFolder(const std::string& port) override;

  /// How many times libgphoto2's detection has run in this object.
  std::uint64_t DetectionCount() const { return detections_; }

private:
  struct Detected {
    std::string model;
    std::string port;
    std::string name;
    dev_t device = 0;  ///< the mounted card's file system; 0 for other ports
  };
  void Detect();

  GPhotoBackendOptions options_;
  _GPContext* context_;
  DeviceChangeWatch watch_;
  std::uint64_t detectedGeneration_ = 0;
  std::uint64_t detections_ = 0;
  std::vector<Detected> detected_;
};

}  // namespace cdsdk
