#include "SimulatorBackend.h"

#include "SimulatedCameraConfig.h"
#include "fileio/ConfinedFolder.h"
#include "fileio/UniqueFd.h"
#include "fileio/WriteAll.h"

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
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace cdsdk {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkBytes = 1 << 20;

std::optional<fs::path> BusFolder() {
  const char* bus = std::getenv("CDSDK_SIMULATOR");
  if (bus == nullptr || *bus == '\0') return std::nullopt;
  return fs::path(bus);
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

/// Adds every regular file below the folder open as `folder` to `found`, by its path after
/// `prefix`. Only real subfolders are entered and links are no files, as on a memory card
/// walked without leaving it.
void ListFiles(int folder, const std::string& prefix,
               std::vector<std::pair<std::string, struct stat>>& found) {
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
      found.emplace_back(prefix + name, facts);
    } else if (S_ISDIR(facts.st_mode)) {
      const fileio::UniqueFd subfolder(
          ::openat(::dirfd(listing), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (subfolder.IsOpen()) ListFiles(subfolder.Get(), prefix + name + "/", found);
    }
  }
  ::closedir(listing);
}

/// Copies `limit` bytes (or up to the end of the file) in chunks, with the kernel's
/// file-to-file copy where the file systems allow it and read/write where they do not.
/// Returns the number of bytes copied, or -1 on failure or when `afterChunk` says stop.
std::int64_t CopyChunks(int source, int destination, std::uint64_t limit, std::size_t chunk,
                        const std::function<bool(std::uint64_t)>& afterChunk) {
  off_t inOffset = 0;
  off_t outOffset = 0;
  bool kernelCopy = true;
  std::vector<char> buffer;
  std::uint64_t done = 0;
  while (done < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - done));
    ssize_t copied = -1;
    if (kernelCopy) {
      copied = ::copy_file_range(source, &inOffset, destination, &outOffset, want, 0);
      if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP || errno == EPERM)) {
        kernelCopy = false;
        continue;
      }
    } else {
      if (buffer.size() < want) buffer.resize(want);
      copied = ::pread(source, buffer.data(), want, inOffset);
      if (copied > 0) {
        if (!fileio::WriteAllAt(destination, buffer.data(), static_cast<std::size_t>(copied),
                                outOffset))
          return -1;
        outOffset += copied;
        inOffset += copied;
      }
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) return -1;
    if (copied == 0) break;  // the file ended early
    done += static_cast<std::uint64_t>(copied);
    if (!afterChunk(done)) return -1;
  }
  return static_cast<std::int64_t>(done);
}

/// A simulated camera is its folder: every file it serves, reads or deletes is looked up
/// below that folder without leaving it, links included, as on a memory card.
class SimulatedCamera final : public CameraDevice {
public:
  explicit SimulatedCamera(SimulatedCameraConfig config)
      : config_(std::move(config)), camera_(config_.folder.string()) {}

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
    std::vector<ItemDescription> items;
    const fs::path volumeFolder = Inside(config.folder);
    if (config.items) {
      for (std::size_t i = 0; i < config.items->size(); ++i) {
        const SimulatedItemConfig& item = (*config.items)[i];
        const fs::path file = volumeFolder / fs::path(item.path).relative_path();
        struct stat info {};
        const fileio::ConfinedFolder::Entry entry = camera_.Look(file.string(), info);
        if (entry == fileio::ConfinedFolder::Entry::kNotAFile) continue;  // deleted, or no file
        const bool described = entry == fileio::ConfinedFolder::Entry::kFile && !item.infoFails;
        items.push_back(ItemDescription{.key = file.string(),
                                        .detail = i,
                                        .name = item.name,
                                        .flags = item.flags,
                                        .sizeBytes = static_cast<std::uint64_t>(info.st_size),
                                        .modifiedTime = item.time.value_or(info.st_mtim.tv_sec),
                                        .infoFails = !described});
      }
      return items;
    }
    std::vector<std::pair<std::string, struct stat>> found;  // path in the volume, facts
    if (const fileio::UniqueFd folder = camera_.OpenFolder(volumeFolder.string()); folder.IsOpen())
      ListFiles(folder.Get(), "", found);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [path, info] : found) {
      const fs::path file = (volumeFolder / path).lexically_normal();
      if (file == "camera.json") continue;  // the camera's own description
      items.push_back(ItemDescription{.key = file.string(),
                                      .detail = kScanned,
                                      .name = file.filename().string(),
                                      .flags = 2,
                                      .sizeBytes = static_cast<std::uint64_t>(info.st_size),
                                      .modifiedTime = info.st_mtim.tv_sec,
                                      .infoFails = false});
    }
    return items;
  }

  bool OpenItem(std::size_t volume, const ItemDescription& item) override {
    if (const SimulatedItemConfig* config = ConfigOf(volume, item); config && config->openFails)
      return false;
    struct stat info {};
    return Present() && camera_.Look(item.key, info) == fileio::ConfinedFolder::Entry::kFile;
  }

  bool CopyItem(std::size_t volume, const ItemDescription& item, int destination,
                const CopyProgress& progress) override {
    const SimulatedItemConfig* config = ConfigOf(volume, item);
    const fileio::UniqueFd source = camera_.OpenFile(item.key);
    struct stat info {};
    if (!source.IsOpen() || ::fstat(source.Get(), &info) != 0) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    const bool breaks = config != nullptr && config->dataFails;
    // One byte past the size is asked for, so a file that grows while it is read shows.
    const std::uint64_t limit = breaks ? size / 2 : size + 1;

    const std::uint64_t rate = config_.bytesPerSecond;
    // A throttled copy reports every 20 ms, so the window keeps answering while it waits.
    const std::size_t chunk =
        rate == 0 ? kChunkBytes
                  : static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 50, 1, kChunkBytes));
    const auto start = std::chrono::steady_clock::now();
    const auto afterChunk = [&](std::uint64_t done) {
      if (rate != 0) {
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(static_cast<double>(done) /
                                                                   static_cast<double>(rate)));
        std::this_thread::sleep_until(due);
      }
      return progress(done, size);
    };
    const std::int64_t copied = CopyChunks(source.Get(), destination, limit, chunk, afterChunk);
    // Data that ends before or after the size the file had when it was opened is a broken
    // copy, as a card's driver sees it.
    return copied >= 0 && static_cast<std::uint64_t>(copied) == size && !breaks;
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
  const std::optional<fs::path> bus = BusFolder();
  if (!bus) return devices;
  std::vector<std::string> ports;
  std::error_code ec;
  for (auto it = fs::directory_iterator(*bus, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) ports.push_back(it->path().filename().string());
  }
  std::sort(ports.begin(), ports.end());
  for (const std::string& port : ports) {
    if (const std::optional<SimulatedCameraConfig> camera = ReadCamera(*bus / port))
      devices.push_back(DeviceDescription{.name = camera->name, .port = port});
  }
  return devices;
}

std::uint64_t SimulatorBackend::DeviceGeneration() {
  const std::optional<fs::path> bus = BusFolder();
  if (!bus) return 0;
  const std::string busPath = bus->string();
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
  const std::optional<fs::path> bus = BusFolder();
  if (!bus || port.empty() || port == "." || port == ".." || port.find('/') != std::string::npos)
    return nullptr;
  const fs::path folder = *bus / port;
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

}  // namespace cdsdk
