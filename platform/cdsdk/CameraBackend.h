#pragma once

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
  std::uint8_t flags = 0;
  std::uint64_t sizeBytes = 0;
  bool infoFails = false;  ///< the camera cannot describe the item
};

/// Told the running byte count of a download; returns false to stop it.
using CopyProgress = std::function<bool(std::uint64_t doneBytes, std::uint64_t totalBytes)>;

/// One open camera. Volumes are numbered 0..VolumeCount()-1 for the life of the object.
class CameraDevice {
public:
  virtual ~CameraDevice() = default;
  virtual std::size_t VolumeCount() = 0;
  virtual std::string VolumeName(std::size_t volume) = 0;
  /// Nothing when the volume's information cannot be read.
  virtual std::optional<VolumeCapacity> Capacity(std::size_t volume) = 0;
  /// The items present now; nothing when the enumeration cannot start.
  virtual std::optional<std::vector<ItemDescription>> Items(std::size_t volume) = 0;
  /// Prepares the item's data for reading; false when the camera refuses.
  virtual bool OpenItem(std::size_t volume, const ItemDescription& item) = 0;
  /// Writes the item's data to the start of the open file `destination`, in chunks,
  /// telling `progress` after each one. False when reading or writing fails or progress
  /// asked to stop; the caller then discards the file.
  virtual bool CopyItem(std::size_t volume, const ItemDescription& item, int destination,
                        const CopyProgress& progress) = 0;
  virtual bool DeleteItem(std::size_t volume, const ItemDescription& item) = 0;
};

/// A source of cameras.
class CameraBackend {
public:
  virtual ~CameraBackend() = default;
  /// The cameras connected now, in a stable order.
  virtual std::vector<DeviceDescription> Devices() = 0;
  /// A number that changes whenever Devices() may give another answer; cheap enough for a
  /// poll every few seconds (no detection).
  virtual std::uint64_t DeviceGeneration() = 0;
  enum class OpenFailure { kGone, kRefused };
  /// Opens the camera at `port`; nothing, with the reason in `failure`, when it is gone or
  /// refuses to open.
  virtual std::unique_ptr<CameraDevice> Open(const std::string& port, OpenFailure& failure) = 0;
};

}  // namespace cdsdk
