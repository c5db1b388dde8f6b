#include "SimulatorBackend.h"

#include "SimulatedCameraConfig.h"
#include "fileio/ConfinedFolder.h"
#include "fileio/UniqueFd.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace cdsdk {
namespace {

namespace fs = std::filesystem;

/// Whether `port` names one subfolder of the bus.
bool IsCameraName(const std::string& port) {
  return !port.empty() && port != "." && port != ".." && port.find('/') == std::string::npos;
}

/// Reads a camera, telling stderr once per camera.json when it is malformed.
std::optional<SimulatedCameraConfig> ReadCamera(const fs::path& folder) {
  static std::mutex reportedMutex;
  static std::set<std::string> reported;
  std::string error;
  std::optional<SimulatedCameraConfig> camera = ReadSimulatedCamera(folder, error);
  if (!camera) {
    const std::string file = (folder / "camera.json").string();
    std::lock_guard lock(reportedMutex);
    if (reported.insert(file).second)
      std::fprintf(stderr, "cdsdk: %s %s; this camera is left out\n", file.c_str(), error.c_str());
  }
  return camera;
}

std::uint64_t Fnv1a(const void* data, std::size_t size,
                    std::uint64_t hash = 14695981039346656037u) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211u;
  return hash;
}

/// The regular files of a folder by their names, with their facts.
using FolderFiles = std::vector<std::pair<std::string, struct stat>>;

/// Adds the regular files of the folder open as `folder`, and of every folder below it, to
/// `found` under their folder's path after `prefix` (ending in '/', or empty). Only real
/// subfolders are entered and links are no files, as on a memory card walked without
/// leaving it.
void ListFiles(int folder, const std::string& prefix, std::map<std::string, FolderFiles>& found) {
  fileio::UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* listing = readable.IsOpen() ? ::fdopendir(readable.Get()) : nullptr;
  if (listing == nullptr) return;
  readable.Release();  // the listing owns it now
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    struct stat facts {};
    if (name == "." || name == ".." ||
        ::fstatat(::dirfd(listing), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (S_ISREG(facts.st_mode)) {
      found[prefix].emplace_back(name, facts);
    } else if (S_ISDIR(facts.st_mode)) {
      const fileio::UniqueFd subfolder(
          ::openat(::dirfd(listing), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (subfolder.IsOpen()) ListFiles(subfolder.Get(), prefix + name + "/", found);
    }
  }
  ::closedir(listing);
}

/// A simulated camera is its folder: every file it serves, reads or deletes is looked up
/// below that folder without leaving it, links included, as on a memory card.
class SimulatedCamera final : public CameraDevice {
public:
  explicit SimulatedCamera(SimulatedCameraConfig config)
      : config_(std::move(config)), camera_(config_.folder.string()) {}

  std::string Serial() override { return config_.serial; }

  std::size_t VolumeCount() override { return config_.volumes.size(); }

  std::string VolumeName(std::size_t volume) override {
    return config_.volumes[volume].folder.filename().string();
  }

  std::optional<VolumeCapacity> Capacity(std::size_t volume) override {
    const SimulatedVolumeConfig& config = config_.volumes[volume];
    if (config.infoFails || !Present()) return std::nullopt;
    VolumeCapacity capacity;
    if (!config.totalBytes || !config.freeBytes) {
      const fileio::UniqueFd folder = camera_.OpenFolder(Inside(config.folder).string());
      struct statvfs info {};
      if (!folder.IsOpen() || ::fstatvfs(folder.Get(), &info) != 0) return std::nullopt;
      capacity.totalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
      capacity.freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }
    capacity.totalBytes = config.totalBytes.value_or(capacity.totalBytes);
    capacity.freeBytes = config.freeBytes.value_or(capacity.freeBytes);
    return capacity;
  }

  std::optional<std::vector<ItemDescription>> Items(std::size_t volume) override {
    const SimulatedVolumeConfig& config = config_.volumes[volume];
    if (config.itemsFail || !Present()) return std::nullopt;
    // Paths on the camera start at its folder, so two cards' files stay apart.
    const fs::path root = fs::path("/") / config.folder.lexically_relative(config_.folder);
    std::vector<ItemDescription> items;
    const fs::path volumeFolder = Inside(config.folder);
    if (config.items) {
      // What camera.json lists is what the camera shows, whatever its name.
      for (std::size_t i = 0; i < config.items->size(); ++i) {
        const SimulatedItemConfig& item = (*config.items)[i];
        const fs::path relative = fs::path(item.path).relative_path();
        const fs::path file = volumeFolder / relative;
        struct stat info {};
        const fileio::ConfinedFolder::Entry entry = camera_.Look(file.string(), info);
        if (entry == fileio::ConfinedFolder::Entry::kNotAFile) continue;  // deleted, or no file
        const bool described = entry == fileio::ConfinedFolder::Entry::kFile && !item.infoFails;
        const MediaKind kind = KindOfName(item.name);
        items.push_back(
            ItemDescription{.key = file.string(),
                            .detail = i,
                            .name = item.name,
                            .path = (root / relative).lexically_normal().string(),
                            .kind = kind == MediaKind::kOther ? MediaKind::kPicture : kind,
                            .flags = item.flags,
                            .sizeBytes = static_cast<std::uint64_t>(info.st_size),
                            .modifiedTime = item.time.value_or(info.st_mtim.tv_sec),
                            .infoFails = !described});
      }
      return items;
    }
    // Every file a person shot below the folder, by folder, in byte order of the paths. Paths
    // are handled as text: a camera holds thousands of files, listed at every walk.
    std::string keyBase = volumeFolder.native();  // the volume's folder inside the camera's
    if (keyBase.empty() || keyBase == ".")
      keyBase.clear();
    else if (keyBase.back() != '/')
      keyBase += '/';
    std::string rootText = root.lexically_normal().native();
    if (rootText.back() != '/') rootText += '/';
    // The camera's own description is no picture, so it is never among them.
    std::map<std::string, FolderFiles> folders;
    if (const fileio::UniqueFd folder = camera_.OpenFolder(volumeFolder.string()); folder.IsOpen())
      ListFiles(folder.Get(), "", folders);
    std::vector<std::pair<std::string, ItemDescription>> found;  // path in the volume, item
    for (auto& [folder, files] : folders) {
      std::vector<std::string> names;
      names.reserve(files.size());
      for (const auto& file : files) names.push_back(file.first);
      for (const ShotFile& shot : ShotFilesOf(names)) {
        const auto& [name, info] = files[shot.index];
        const std::string relative = folder + name;
        found.emplace_back(relative,
                           ItemDescription{.key = keyBase + relative,
                                           .detail = kScanned,
                                           .name = name,
                                           .path = rootText + relative,
                                           .kind = shot.kind,
                                           .flags = 2,
                                           .sizeBytes = static_cast<std::uint64_t>(info.st_size),
                                           .modifiedTime = info.st_mtim.tv_sec,
                                           .infoFails = false});
      }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    items.reserve(found.size());
    for (auto& entry : found) items.push_back(std::move(entry.second));
    return items;
  }

  bool OpenItem(std::size_t volume, const ItemDescription& item) override {
    if (const SimulatedItemConfig* config = ConfigOf(volume, item); config && config->openFails)
      return false;
    struct stat info {};
    return Present() && camera_.Look(item.key, info) == fileio::ConfinedFolder::Entry::kFile;
  }

  CopyOutcome CopyItem(std::size_t volume, const ItemDescription& item, CopyTarget& target,
                       const CopyProgress& progress) override {
    const SimulatedItemConfig* config = ConfigOf(volume, item);
    if (config != nullptr && config->readDenied) return CopyOutcome::kReadDenied;
    errno = 0;
    const fileio::UniqueFd source = camera_.OpenFile(item.key);
    if (!source.IsOpen())
      return errno == EACCES || errno == EPERM ? CopyOutcome::kReadDenied
                                               : CopyOutcome::kReadFailed;
    struct stat info {};
    if (::fstat(source.Get(), &info) != 0) return CopyOutcome::kReadFailed;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    const bool breaks = config != nullptr && config->dataFails;
    // One byte past the size is asked for, so a file that grows while it is read shows.
    const std::uint64_t limit = breaks ? size / 2 : size + 1;

    const std::uint64_t rate = config_.bytesPerSecond;
    // A throttled copy reports every 20 ms, so the window keeps answering while it waits.
    const std::size_t chunk =
        rate == 0
            ? kCopyChunkBytes
            : static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 50, 1, kCopyChunkBytes));
    const auto start = std::chrono::steady_clock::now();
    const auto chunkDone = [&](std::uint64_t done) {
      if (rate != 0) {
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(done) /
                                                                   static_cast<double>(rate)));
        std::this_thread::sleep_until(due);
      }
      return progress(done, size);
    };
    const CopyOutcome outcome = AppendFile(source.Get(), target, limit, chunk, chunkDone);
    // A camera whose data breaks off is one whose file could not be read. Data that ends
    // before or after the size the file had when it was opened is a broken copy, as a card's
    // driver sees it; the caller finds it by the size.
    return outcome == CopyOutcome::kCopied && breaks ? CopyOutcome::kReadFailed : outcome;
  }

  bool DeleteItem(std::size_t, const ItemDescription& item) override {
    return Present() && camera_.RemoveFile(item.key);
  }

private:
  static constexpr std::size_t kScanned = static_cast<std::size_t>(-1);

  /// An unplugged camera (its folder removed) answers nothing.
  bool Present() const {
    struct stat info {};
    return ::stat(config_.folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  /// A folder of camera.json (absolute) as a path inside the camera folder.
  fs::path Inside(const fs::path& folder) const {
    return folder.lexically_relative(config_.folder);
  }

  const SimulatedItemConfig* ConfigOf(std::size_t volume, const ItemDescription& item) const {
    const auto& items = config_.volumes[volume].items;
    if (!items || item.detail >= items->size()) return nullptr;
    return &(*items)[item.detail];
  }

  SimulatedCameraConfig config_;
  fileio::ConfinedFolder camera_;
};

}  // namespace

std::vector<DeviceDescription> SimulatorBackend::Devices() {
  std::vector<DeviceDescription> devices;
  std::vector<std::string> ports;
  std::error_code ec;
  for (auto it = fs::directory_iterator(bus_, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) ports.push_back(it->path().filename().string());
  }
  std::sort(ports.begin(), ports.end());
  for (const std::string& port : ports) {
    if (const std::optional<SimulatedCameraConfig> camera = ReadCamera(bus_ / port))
      devices.push_back(DeviceDescription{.name = camera->name, .port = port});
  }
  return devices;
}

std::uint64_t SimulatorBackend::DeviceGeneration() {
  const std::string busPath = bus_.string();
  std::uint64_t generation = Fnv1a(busPath.data(), busPath.size());
  DIR* folder = ::opendir(busPath.c_str());
  if (folder == nullptr) return generation;
  // One readdir pass, no stat: names and inode numbers tell a camera plugged, unplugged or
  // replaced. The entries are summed, so the order readdir gives them in does not matter.
  std::uint64_t entries = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const ino_t inode = entry->d_ino;
    entries += Fnv1a(entry->d_name, std::strlen(entry->d_name), Fnv1a(&inode, sizeof inode));
  }
  ::closedir(folder);
  return Fnv1a(&entries, sizeof entries, generation);
}

std::unique_ptr<CameraDevice> SimulatorBackend::Open(const std::string& port,
                                                     OpenFailure& failure) {
  failure = OpenFailure::kGone;
  if (!IsCameraName(port)) return nullptr;
  const fs::path folder = bus_ / port;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return nullptr;
  std::optional<SimulatedCameraConfig> camera = ReadCamera(folder);
  if (!camera) return nullptr;
  if (camera->openFails) {
    failure = OpenFailure::kRefused;
    return nullptr;
  }
  if (!camera->openRefusal.empty()) {
    failure = camera->openRefusal == "busy" ? OpenFailure::kBusy : OpenFailure::kNoPermission;
    return nullptr;
  }
  return std::make_unique<SimulatedCamera>(std::move(*camera));
}

std::optional<std::string> SimulatorBackend::PortFolder(const std::string& port) {
  if (!IsCameraName(port)) return std::nullopt;
  return (bus_ / port).string();
}

}  // namespace cdsdk
