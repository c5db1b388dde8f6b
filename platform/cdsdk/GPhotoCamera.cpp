#include "GPhotoCamera.h"

#include "cdsdk.h"
#include "fileio/UniqueFd.h"

#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>
#include <gphoto2/gphoto2-filesys.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-result.h>
#include <gphoto2/gphoto2-widget.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace cdsdk {
namespace {

using Clock = std::chrono::steady_clock;

/// Names in a libgphoto2 list, copied out.
std::vector<std::string> ListNames(CameraList* list) {
  std::vector<std::string> names;
  const int count = gp_list_count(list);
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (gp_list_get_name(list, i, &name) == GP_OK && name != nullptr) names.emplace_back(name);
  }
  return names;
}

/// Kilobytes as bytes; a figure too large to be true is unknown (0).
std::uint64_t KilobytesToBytes(std::uint64_t kilobytes) {
  return kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024 ? 0 : kilobytes * 1024;
}

/// The folder a storage's files lie under; drivers that do not flag one serve the root.
std::string StorageBase(const CameraStorageInformation& storage) {
  return (storage.fields & GP_STORAGEINFO_BASE) && storage.basedir[0] == '/' ? storage.basedir
                                                                             : "/";
}

/// State of one download, shared with libgphoto2's progress and cancel callbacks.
struct Transfer {
  std::uint64_t sizeBytes = 0;
  const CopyProgress* progress = nullptr;
  std::chrono::milliseconds stallTimeout{};
  Clock::time_point lastProgress = Clock::now();
  float target = 0;
  float current = 0;
  std::uint64_t reportedBytes = 0;
  bool stop = false;
  bool stalled = false;  ///< the camera sent nothing for the stall timeout

  void Update(float now) {
    if (now <= current) return;
    current = now;
    lastProgress = Clock::now();
    // Drivers count in their own units (bytes, blocks, chunks); the fraction is what counts.
    const double fraction = target > 0 ? std::min(1.0, double(current) / double(target)) : 0.0;
    const auto done = static_cast<std::uint64_t>(fraction * double(sizeBytes));
    // Every few percent is smooth enough and keeps the per-report work off the copy's path.
    if (done < sizeBytes && (done - reportedBytes) * 20 < sizeBytes) return;
    reportedBytes = done;
    if (!(*progress)(done, sizeBytes)) stop = true;
  }
};

unsigned int OnProgressStart(GPContext*, float target, const char*, void* data) {
  auto& transfer = *static_cast<Transfer*>(data);
  transfer.target = target;
  transfer.current = 0;
  transfer.lastProgress = Clock::now();
  return 1;
}

void OnProgressUpdate(GPContext*, unsigned int, float current, void* data) {
  static_cast<Transfer*>(data)->Update(current);
}

void OnProgressStop(GPContext*, unsigned int, void*) {}

GPContextFeedback OnCancelCheck(GPContext*, void* data) {
  auto& transfer = *static_cast<Transfer*>(data);
  // A file that shrinks while it is read can keep a driver waiting forever for the rest.
  if (Clock::now() - transfer.lastProgress > transfer.stallTimeout)
    transfer.stop = transfer.stalled = true;
  return transfer.stop ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
}

}  // namespace

GPhotoCamera::GPhotoCamera(Camera* camera, GPContext* context,
                           std::chrono::milliseconds stallTimeout)
    : camera_(camera), context_(context), stallTimeout_(stallTimeout) {
  CameraStorageInformation* storages = nullptr;
  int count = 0;
  if (gp_camera_get_storageinfo(camera_, &storages, &count, context_) == GP_OK) {
    for (int i = 0; i < count; ++i) {
      const CameraStorageInformation& storage = storages[i];
      Storage volume;
      volume.base = StorageBase(storage);
      if ((storage.fields & GP_STORAGEINFO_LABEL) && storage.label[0] != '\0')
        volume.label = storage.label;
      else if ((storage.fields & GP_STORAGEINFO_DESCRIPTION) && storage.description[0] != '\0')
        volume.label = storage.description;
      storages_.push_back(std::move(volume));
    }
    std::free(storages);
  } else {
    // Drivers that cannot describe their storage still list files from the root.
    storages_.push_back(Storage{"/", {}});
  }
  CameraWidget* widget = nullptr;
  if (gp_camera_get_single_config(camera_, "serialnumber", &widget, context_) == GP_OK) {
    const char* value = nullptr;
    if (gp_widget_get_value(widget, &value) == GP_OK && value != nullptr) serial_ = value;
    gp_widget_free(widget);
  }
}

GPhotoCamera::~GPhotoCamera() {
  gp_camera_exit(camera_, context_);
  gp_camera_unref(camera_);
  gp_context_unref(context_);
}

std::string GPhotoCamera::VolumeName(std::size_t volume) {
  if (volume >= storages_.size()) return {};
  const Storage& storage = storages_[volume];
  return storage.label.empty() ? "Storage " + std::to_string(volume + 1) : storage.label;
}

std::optional<VolumeCapacity> GPhotoCamera::Capacity(std::size_t volume) {
  if (volume >= storages_.size()) return std::nullopt;
  VolumeCapacity capacity;
  CameraStorageInformation* storages = nullptr;
  int count = 0;
  // Asked afresh for the current free space; what the camera does not say stays unknown.
  if (gp_camera_get_storageinfo(camera_, &storages, &count, context_) == GP_OK) {
    for (int i = 0; i < count; ++i) {
      const CameraStorageInformation& storage = storages[i];
      if (StorageBase(storage) != storages_[volume].base) continue;
      if (storage.fields & GP_STORAGEINFO_MAXCAPACITY)
        capacity.totalBytes = KilobytesToBytes(storage.capacitykbytes);
      if (storage.fields & GP_STORAGEINFO_FREESPACEKBYTES)
        capacity.freeBytes = KilobytesToBytes(storage.freekbytes);
      break;
    }
    std::free(storages);
  }
  capacity.freeBytes = std::min(capacity.freeBytes, capacity.totalBytes);
  return capacity;
}

std::optional<std::vector<ItemDescription>> GPhotoCamera::Items(std::size_t volume) {
  if (volume >= storages_.size()) return std::nullopt;
  std::vector<ItemDescription> items;
  // libgphoto2 keeps the listing of each folder; the items must be those present now.
  gp_filesystem_reset(camera_->fs);
  CameraList* probe = nullptr;
  gp_list_new(&probe);
  const int result =
      gp_camera_folder_list_files(camera_, storages_[volume].base.c_str(), probe, context_);
  gp_list_free(probe);
  if (result < GP_OK) return std::nullopt;
  ListFolder(storages_[volume].base, 0, items);
  return items;
}

void GPhotoCamera::ListFolder(const std::string& folder, int depth,
                              std::vector<ItemDescription>& items) {
  CameraList* list = nullptr;
  gp_list_new(&list);
  if (gp_camera_folder_list_files(camera_, folder.c_str(), list, context_) == GP_OK) {
    const std::vector<std::string> names = ListNames(list);
    for (const ShotFile& shot : ShotFilesOf(names))
      items.push_back(Describe(folder, names[shot.index], shot.kind));
  }
  gp_list_reset(list);
  std::vector<std::string> folders;
  if (depth < kMaxFolderDepth &&
      gp_camera_folder_list_folders(camera_, folder.c_str(), list, context_) == GP_OK)
    folders = ListNames(list);
  gp_list_free(list);
  for (const std::string& name : folders)
    if (IsOneEntry(name)) ListFolder(JoinCameraPath(folder, name), depth + 1, items);
}

ItemDescription GPhotoCamera::Describe(const std::string& folder, const std::string& name,
                                       MediaKind kind) {
  ItemDescription item;
  item.key = folder;
  item.name = name;
  item.path = JoinCameraPath(folder, name);
  item.kind = kind;
  item.flags = CD_ITEM_FLAG_SELECTED;
  // Such a name is still listed, so that the picture shows up as one that failed.
  if (!IsOneEntry(name)) return item;
  CameraFileInfo info{};
  if (gp_camera_file_get_info(camera_, folder.c_str(), name.c_str(), &info, context_) != GP_OK ||
      !(info.file.fields & GP_FILE_INFO_SIZE)) {
    item.infoFails = true;
    return item;
  }
  item.sizeBytes = info.file.size;
  if ((info.file.fields & GP_FILE_INFO_MTIME) && info.file.mtime > 0)
    item.modifiedTime = static_cast<std::int64_t>(info.file.mtime);
  return item;
}

bool GPhotoCamera::Askable(std::size_t volume, const ItemDescription& item) const {
  return volume < storages_.size() && !item.infoFails && IsOneEntry(item.name);
}

bool GPhotoCamera::OpenItem(std::size_t volume, const ItemDescription& item) {
  return Askable(volume, item);
}

CopyOutcome GPhotoCamera::CopyItem(std::size_t volume, const ItemDescription& item,
                                   CopyTarget& target, const CopyProgress& progress) {
  if (!Askable(volume, item)) return CopyOutcome::kReadFailed;
  fileio::UniqueFd fd(::dup(target.Descriptor()));
  if (!fd.IsOpen()) return CopyOutcome::kWriteFailed;
  CameraFile* file = nullptr;
  if (gp_file_new_from_fd(&file, fd.Get()) != GP_OK) return CopyOutcome::kWriteFailed;
  fd.Release();  // the file owns it now
  // libgphoto2 writes the data itself; the target reads back what arrived at each report.
  bool readBack = true;
  const CopyProgress hashing = [&](std::uint64_t done, std::uint64_t total) {
    readBack = readBack && target.CatchUp();
    return readBack && progress(done, total);
  };
  Transfer transfer;
  transfer.sizeBytes = item.sizeBytes;
  transfer.progress = &hashing;
  transfer.stallTimeout = stallTimeout_;
  gp_context_set_progress_funcs(context_, OnProgressStart, OnProgressUpdate, OnProgressStop,
                                &transfer);
  gp_context_set_cancel_func(context_, OnCancelCheck, &transfer);
  const int result = gp_camera_file_get(camera_, item.key.c_str(), item.name.c_str(),
                                        GP_FILE_TYPE_NORMAL, file, context_);
  gp_context_set_progress_funcs(context_, nullptr, nullptr, nullptr, nullptr);
  gp_context_set_cancel_func(context_, nullptr, nullptr);
  gp_file_free(file);
  if (!readBack || !target.CatchUp() || result == GP_ERROR_IO_WRITE)
    return CopyOutcome::kWriteFailed;
  if (transfer.stop && !transfer.stalled) return CopyOutcome::kStopped;
  // A cancelled or stalled copy can still end in success with a short file.
  if (result != GP_OK || transfer.stop) return CopyOutcome::kReadFailed;
  return CopyOutcome::kCopied;
}

bool GPhotoCamera::DeleteItem(std::size_t volume, const ItemDescription& item) {
  if (!Askable(volume, item)) return false;
  return gp_camera_file_delete(camera_, item.key.c_str(), item.name.c_str(), context_) == GP_OK;
}

}  // namespace cdsdk
