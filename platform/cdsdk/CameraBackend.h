#pragma once

#include "CopyTarget.h"
#include "MediaFiles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cdsdk {

/// A camera as a backend lists it.
struct DeviceDescription {
  std::string name;  ///< shown to the user
  std::string port;  ///< how the backend finds the camera again when it is opened
};

struct VolumeCapacity {
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;
};

/// An image item as listed by a volume's item enumeration.
struct ItemDescription {
  std::string key;         ///< the backend's own reference to the item's data
  std::size_t detail = 0;  ///< a further reference of the backend's own
  std::string name;        ///< the file name on the camera
  std::string path;        ///< folders from the camera's root and the name, "/DCIM/.../name"
  MediaKind kind = MediaKind::kPicture;
  std::uint8_t flags = 0;
  std::uint64_t sizeBytes = 0;
  std::int64_t modifiedTime = 0;  ///< seconds since 1970 UTC; 0 when unknown
  bool infoFails = false;         ///< the camera cannot describe the item
};

/// Told the running byte count of a download; returns false to stop it.
using CopyProgress = std::function<bool(std::uint64_t doneBytes, std::uint64_t totalBytes)>;

/// One open camera. Volumes are numbered 0..VolumeCount()-1 for the life of the object.
class CameraDevice {
public:
  virtual ~CameraDevice() = default;
  /// The camera's serial number, or the card's volume identity; "" where it has none.
  virtual std::string Serial() = 0;
  virtual std::size_t VolumeCount() = 0;
  virtual std::string VolumeName(std::size_t volume) = 0;
  /// Nothing when the volume's information cannot be read.
  virtual std::optional<VolumeCapacity> Capacity(std::size_t volume) = 0;
  /// The items present now: the pictures and movies and the side files that belong to them,
  /// nothing else; nothing when the enumeration cannot start.
  virtual std::optional<std::vector<ItemDescription>> Items(std::size_t volume) = 0;
  /// Prepares the item's data for reading; false when the camera refuses.
  virtual bool OpenItem(std::size_t volume, const ItemDescription& item) = 0;
  /// Writes the item's data into `target`, in chunks, telling `progress` after each one.
  /// Anything but kCopied makes the caller discard the file; data that ends early is
  /// kReadFailed. The caller hashes what the backend wrote past the target, checks the size
  /// and sets the file's time.
  virtual CopyOutcome CopyItem(std::size_t volume, const ItemDescription& item, CopyTarget& target,
                               const CopyProgress& progress) = 0;
  virtual bool DeleteItem(std::size_t volume, const ItemDescription& item) = 0;
};

/// A source of cameras.
class CameraBackend {
public:
  virtual ~CameraBackend() = default;
  /// The cameras connected now, in a stable order.
  virtual std::vector<DeviceDescription> Devices() = 0;
  /// A number that changes whenever the cameras this backend lists may have changed; cheap,
  /// runs no detection.
  virtual std::uint64_t DeviceGeneration() = 0;
  /// kBusy: another program holds the camera; kNoPermission: the device is not ours to open.
  enum class OpenFailure { kGone, kRefused, kBusy, kNoPermission };
  /// Opens the camera at `port`; nothing, with the reason in `failure`, when it is gone or
  /// cannot be opened.
  virtual std::unique_ptr<CameraDevice> Open(const std::string& port, OpenFailure& failure) = 0;
  /// The folder of this computer that the camera at `port` is (a mounted card's mount
  /// point, a simulated camera's folder); nothing for a port that is no folder.
  virtual std::optional<std::string> PortFolder(const std::string& port) = 0;
};

}  // namespace cdsdk
