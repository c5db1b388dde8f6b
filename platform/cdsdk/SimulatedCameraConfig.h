#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cdsdk {

/// One item that camera.json lists.
struct SimulatedItemConfig {
  std::string path;  ///< relative to the volume folder, never leaving it
  std::string name;  ///< default: the base name of path
  std::uint8_t flags = 2;
  /// The camera's modification time, seconds since 1970 UTC; default: the file's.
  std::optional<std::int64_t> time;
  bool infoFails = false;
  bool openFails = false;
  bool dataFails = false;   ///< the download breaks half-way
  bool readDenied = false;  ///< the file cannot be read: permission denied
};

struct SimulatedVolumeConfig {
  std::filesystem::path folder;             ///< absolute; default: the camera folder itself
  std::optional<std::uint64_t> totalBytes;  ///< default: that of the file system
  std::optional<std::uint64_t> freeBytes;   ///< default: that of the file system
  bool infoFails = false;
  bool itemsFail = false;
  /// Nothing: every regular file below the folder is an item (camera.json excluded); links
  /// are not followed, as on a memory card.
  std::optional<std::vector<SimulatedItemConfig>> items;
};

/// A simulated camera: a subfolder of the bus, described by its optional camera.json.
struct SimulatedCameraConfig {
  std::filesystem::path folder;
  std::string name;    ///< default: the subfolder's name
  std::string serial;  ///< the camera's serial number; default: none
  bool openFails = false;
  /// "busy" or "permission": opening fails as for a camera another program holds, or one
  /// this user may not open; empty otherwise.
  std::string openRefusal;
  std::uint64_t bytesPerSecond = 0;  ///< 0: as fast as the disk allows
  std::vector<SimulatedVolumeConfig> volumes;
};

/// Largest camera.json read; a larger one counts as malformed.
constexpr std::int64_t kMaxDescriptionBytes = std::int64_t{1} << 20;

/// Reads the camera in `folder`. A malformed camera.json gives nothing and the reason in
/// `error`; a missing one gives the defaults. Malformed includes: not a regular file (a
/// FIFO or a device, also behind a link), larger than kMaxDescriptionBytes, and an item
/// path that is absolute or holds ".." or a volume folder that holds "..", so nothing
/// outside the camera folder is ever read or deleted.
std::optional<SimulatedCameraConfig> ReadSimulatedCamera(const std::filesystem::path& folder,
                                                         std::string& error);

}  // namespace cdsdk
