#pragma once

#include "CameraBackend.h"

#include <chrono>

struct _Camera;
struct _GPContext;

namespace cdsdk {

/// One camera opened through libgphoto2 (PTP cameras on USB). Takes ownership of `camera`
/// (initialised) and of a reference to `context`.
class GPhotoCamera final : public CameraDevice {
public:
  GPhotoCamera(_Camera* camera, _GPContext* context, std::chrono::milliseconds stallTimeout);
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
  /// True when the item may be asked for: described, with a plain name.
  bool Askable(std::size_t volume, const ItemDescription& item) const;
  void ListFolder(const std::string& folder, int depth, std::vector<ItemDescription>& items);
  ItemDescription Describe(const std::string& folder, const std::string& name, MediaKind kind);

  _Camera* camera_;
  _GPContext* context_;
  std::chrono::milliseconds stallTimeout_;
  std::vector<Storage> storages_;
  std::string serial_;
};

}  // namespace cdsdk
