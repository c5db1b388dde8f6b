#include "GPhotoCamera.h"

#include "cdsdk.h"
#include "fileio/ConfinedFolder.h"
#include "fileio/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>
#include <gphoto2/gphoto2-filesys.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-result.h>
#include <gphoto2/gphoto2-widget.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace cdsdk {
namespace {

using Clock = std::chrono::steady_clock;

/// Cameras nest folders a few levels deep; a deeper tree is a loop or a lie.
constexpr int kMaxFolderDepth = 32;
/// A card's files are read in chunks of a twentieth of the file within these bounds, each
/// one reported, so the bars move smoothly and large files take few reads.
constexpr std::uint64_t kCardChunkMin = 64 << 10;
constexpr std::uint64_t kCardChunkMax = 1 << 20;

/// A name that stays one entry of its folder: no separator, not "." or "..". Anything else
/// could lead a request to the camera outside the folder that was listed.
bool IsOneEntry(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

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

bool MountedCard::StillThere() const {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && info.st_dev == device &&
         ::stat((folder + "/DCIM").c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_dev == device;
}

GPhotoCamera::GPhotoCamera(Camera* camera, GPContext* context, std::optional<MountedCard> card,
                           std::chrono::milliseconds stallTimeout)
    : camera_(camera), context_(context), card_(std::move(card)), stallTimeout_(stallTimeout) {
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
  if (card_) {
    serial_ = card_->serial;
    return;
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
  if (volume >= storages_.size() || !Reachable()) return std::nullopt;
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
  if (volume >= storages_.size() || !Reachable()) return std::nullopt;
  std::vector<ItemDescription> items;
  if (card_) {
    // The directory driver lists neither HEIF pictures nor side files nor several movie
    // formats, so a card's files come from its file system, as the driver's would.
    if (!ListCardFolder(storages_[volume].base, 0, items)) return std::nullopt;
    return items;
  }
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
    if (IsOneEntry(name)) ListFolder(Join(folder, name), depth + 1, items);
}

bool GPhotoCamera::ListCardFolder(const std::string& folder, int depth,
                                  std::vector<ItemDescription>& items) {
  // Reached through the card's own folders only: a folder swapped for a link is not listed.
  const fileio::UniqueFd found = fileio::ConfinedFolder(card_->folder).OpenFolder(folder);
  const int fd =
      found.IsOpen() ? ::openat(found.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  std::vector<std::string> files;
  std::vector<std::string> folders;
  std::vector<std::optional<struct stat>> facts;  ///< none: what the file is cannot be told
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Hidden folders hold what other systems keep on cards (a desktop's trash among them),
    // never what the camera shot. Links are no items and lead nowhere; nor are FIFOs and
    // devices, which are never opened.
    if (name.empty() || name.front() == '.') continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed, or of a kind that cannot be told: the latter may be a
      // picture, which then fails for that reason instead of being passed over.
      if (errno != ENOENT) {
        files.push_back(name);
        facts.emplace_back();
      }
    } else if (S_ISDIR(info.st_mode)) {
      folders.push_back(name);
    } else if (S_ISREG(info.st_mode)) {
      files.push_back(name);
      facts.emplace_back(info);
    }
  }
  ::closedir(dir);
  // Name order, as the driver lists them: the files of a folder, then its folders.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return files[a] < files[b]; });
  std::vector<std::string> sorted;
  for (const std::size_t i : order) sorted.push_back(files[i]);
  for (const ShotFile& shot : ShotFilesOf(sorted)) {
    const std::optional<struct stat>& info = facts[order[shot.index]];
    ItemDescription item;
    item.key = folder;
    item.name = sorted[shot.index];
    item.path = Join(folder, item.name);
    item.kind = shot.kind;
    item.flags = CD_ITEM_FLAG_SELECTED;
    item.infoFails = !info;
    if (info) {
      item.sizeBytes = static_cast<std::uint64_t>(info->st_size);
      item.modifiedTime = info->st_mtime > 0 ? static_cast<std::int64_t>(info->st_mtime) : 0;
    }
    items.push_back(std::move(item));
  }
  std::sort(folders.begin(), folders.end());
  if (depth < kMaxFolderDepth)
    for (const std::string& name : folders) ListCardFolder(Join(folder, name), depth + 1, items);
  return true;
}

ItemDescription GPhotoCamera::Describe(const std::string& folder, const std::string& name,
                                       MediaKind kind) {
  ItemDescription item;
  item.key = folder;
  item.name = name;
  item.path = Join(folder, name);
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
  if (volume >= storages_.size() || item.infoFails || !IsOneEntry(item.name) || !Reachable())
    return false;
  // What the path names now must still be a file on the card.
  struct stat file {};
  return !card_ || fileio::ConfinedFolder(card_->folder).Look(item.path, file) ==
                       fileio::ConfinedFolder::Entry::kFile;
}

bool GPhotoCamera::OpenItem(std::size_t volume, const ItemDescription& item) {
  return Askable(volume, item);
}

CopyOutcome GPhotoCamera::CopyItem(std::size_t volume, const ItemDescription& item,
                                   CopyTarget& target, const CopyProgress& progress) {
  if (!Askable(volume, item)) return CopyOutcome::kReadFailed;
  if (card_) return CopyCardFile(item, target, progress);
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

CopyOutcome GPhotoCamera::CopyCardFile(const ItemDescription& item, CopyTarget& target,
                                       const CopyProgress& progress) {
  errno = 0;
  const fileio::UniqueFd source = fileio::ConfinedFolder(card_->folder).OpenFile(item.path);
  if (!source.IsOpen())
    return errno == EACCES || errno == EPERM ? CopyOutcome::kReadDenied : CopyOutcome::kReadFailed;
  bool pulled = false;
  // One byte past the listed size shows a file that grew; more is never read.
  const CopyOutcome outcome = AppendFile(
      source.Get(), target, item.sizeBytes + 1,
      std::clamp(item.sizeBytes / 20, kCardChunkMin, kCardChunkMax), [&](std::uint64_t done) {
        // A card unmounted under an open file still gives its data: ask whether it is there.
        pulled = !Reachable();
        return !pulled && progress(done, item.sizeBytes);
      });
  if (pulled || !Reachable()) return CopyOutcome::kReadFailed;
  return outcome;
}

bool GPhotoCamera::DeleteItem(std::size_t volume, const ItemDescription& item) {
  if (!Askable(volume, item)) return false;
  if (card_) return fileio::ConfinedFolder(card_->folder).RemoveFile(item.path);
  return gp_camera_file_delete(camera_, item.key.c_str(), item.name.c_str(), context_) == GP_OK;
}

}  // namespace cdsdk
