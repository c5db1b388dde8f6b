#pragma once

#include "CameraBackend.h"

#include <sys/types.h>

#include <chrono>

struct _Camera;
struct _GPContext;

namespace cdsdk {

/// A mounted card served through a "disk:" port. libgphoto2 keeps serving the folder after
/// the card is unmounted, so the camera checks itself that the card is still the one seen.
struct MountedCard {
  std::string folder;
  dev_t device = 0;
  std::string serial;  ///< the file system's identity (UUID) where the system knows it
  /// True while `folder` holds DCIM and lies on `device`.
  bool StillThere() const;
};

/// One camera opened through libgphoto2. Takes ownership of `camera` (initialised) and of
/// a reference to `context`. A mounted card's files are listed, read and deleted through
/// its file system, since the directory driver hides many of them (HEIF, side files).
class GPhotoCamera final : public CameraDevice {
public:
  GPhotoCamera(_Camera* camera, _GPContext* context, std::optional<MountedCard> card,
               std::chrono::milliseconds stallTimeout);
  ~GPhotoCamera() override;
  GPhotoCamera(const GPhotoCamera&) = delete;
  GPhotoCamera& operator=(const GPhotoCamera&) = delete;

  std::string Serial() override { return serial_; }
  std::size_t VolumeCount() override { return storages_.size(); }
  std::string VolumeName(std::size_t volume) override;
  std::optional<VolumeCapacity> Capacity(std::size_t volume) override;
  std::optional<std::vector<ItemDescription>> Items(std::size_t volume) override;
  bool OpenItem(std::size_t volume, const ItemDescription& item) override;
  CopyOutcome CopyItem(std::size_t volume, const ItemDescription& item, CopyTarget& target,
                       const CopyProgress& progress) override;
  bool DeleteItem(std::size_t volume, const ItemDescription& item) override;

private:
  struct Storage {
    std::string base;  ///< the folder the storage's files lie under
    std::string label;
  };
  bool Reachable() const { return !card_ || card_->StillThere(); }
  /// True when the item may be asked for: described, a plain name, the camera still there
  /// and, on a card, still a regular file reached through the card's own folders.
  bool Askable(std::size_t volume, const ItemDescription& item) const;
  void ListFolder(const std::string& folder, int depth, std::vector<ItemDescription>& items);
  /// Lists a card's folder (a path on the card) and those below it, reached through the
  /// card's own folders: only regular files are items, links lead nowhere. False when the
  /// folder cannot be read.
  bool ListCardFolder(const std::string& folder, int depth, std::vector<ItemDescription>& items);
  ItemDescription Describe(const std::string& folder, const std::string& name, MediaKind kind);
  CopyOutcome CopyCardFile(const ItemDescription& item, CopyTarget& target,
                           const CopyProgress& progress);

  _Camera* camera_;
  _GPContext* context_;
  std::optional<MountedCard> card_;
  std::chrono::milliseconds stallTimeout_;
  std::vector<Storage> storages_;
  std::string serial_;
};

}  // namespace cdsdk
