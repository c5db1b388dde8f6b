#pragma once

#include "CameraBackend.h"

#include <sys/types.h>

#include <chrono>

namespace cdsdk {

/// A mounted card, as detection found it: the folder it is mounted on, which holds DCIM.
struct MountedCard {
  std::string folder;
  dev_t device = 0;
  std::string serial;  ///< the file system's identity (UUID) where the system knows it
  /// True while `folder` holds DCIM and lies on `device`. A folder whose card was unmounted
  /// is still there, showing the disk below it.
  bool StillThere() const;
};

/// A memory card (a card reader's, or a camera's in mass-storage mode) served through its own
/// file system: one volume with the file system's capacity, whose items are the regular files
/// a person shot, listed, read and deleted through the card's own folders only (links lead
/// nowhere, FIFOs and devices are never opened). A card pulled or unmounted fails what is
/// asked of it from then on, a copy under way included.
class MountedCardCamera final : public CameraDevice {
public:
  explicit MountedCardCamera(MountedCard card);

  std::string Serial() override { return card_.serial; }
  std::size_t VolumeCount() override { return 1; }
  std::string VolumeName(std::size_t volume) override;
  std::optional<VolumeCapacity> Capacity(std::size_t volume) override;
  std::optional<std::vector<ItemDescription>> Items(std::size_t volume) override;
  bool OpenItem(std::size_t volume, const ItemDescription& item) override;
  CopyOutcome CopyItem(std::size_t volume, const ItemDescription& item, CopyTarget& target,
                       const CopyProgress& progress) override;
  bool DeleteItem(std::size_t volume, const ItemDescription& item) override;

private:
  /// True when the item may be asked for: described, a plain name, the card still there and
  /// the path still a regular file reached through the card's own folders.
  bool Askable(std::size_t volume, const ItemDescription& item) const;
  /// Lists a folder of the card (a path on it) and those below it. False when the folder
  /// cannot be read.
  bool ListFolder(const std::string& folder, int depth, std::vector<ItemDescription>& items);

  MountedCard card_;
};

}  // namespace cdsdk
