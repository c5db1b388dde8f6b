#include "MountedCardCamera.h"

#include "cdsdk.h"
#include "fileio/ConfinedFolder.h"
#include "fileio/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cdsdk {
namespace {

using Clock = std::chrono::steady_clock;

/// A card's files are read in chunks of a twentieth of the file within these bounds, each
/// one reported, so the bars move smoothly.
constexpr std::uint64_t kChunkMin = 64 << 10;
constexpr std::uint64_t kChunkMax = kCopyChunkBytes;
/// How often a copy under way asks whether the card is still there: often enough to stop
/// soon after it is pulled, seldom enough to cost nothing beside the data.
constexpr auto kPresenceInterval = std::chrono::milliseconds(50);

}  // namespace

bool MountedCard::StillThere() const {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && info.st_dev == device &&
         ::stat((folder + "/DCIM").c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_dev == device;
}

MountedCardCamera::MountedCardCamera(MountedCard card) : card_(std::move(card)) {}

std::string MountedCardCamera::VolumeName(std::size_t volume) {
  return volume == 0 ? "Memory card" : std::string();
}

std::optional<VolumeCapacity> MountedCardCamera::Capacity(std::size_t volume) {
  if (volume != 0 || !card_.StillThere()) return std::nullopt;
  struct statvfs info {};
  VolumeCapacity capacity;
  // A capacity the file system does not tell stays unknown (0).
  if (::statvfs(card_.folder.c_str(), &info) == 0) {
    capacity.totalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    capacity.freeBytes = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize, capacity.totalBytes);
  }
  return capacity;
}

std::optional<std::vector<ItemDescription>> MountedCardCamera::Items(std::size_t volume) {
  if (volume != 0 || !card_.StillThere()) return std::nullopt;
  std::vector<ItemDescription> items;
  if (!ListFolder("/", 0, items)) return std::nullopt;
  return items;
}

bool MountedCardCamera::ListFolder(const std::string& folder, int depth,
                                   std::vector<ItemDescription>& items) {
  // Reached through the card's own folders only: a folder swapped for a link is not listed.
  const fileio::UniqueFd found = fileio::ConfinedFolder(card_.folder).OpenFolder(folder);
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
  // Name order, as cameras list them: the files of a folder, then its folders.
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
    item.path = JoinCameraPath(folder, item.name);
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
    for (const std::string& name : folders)
      ListFolder(JoinCameraPath(folder, name), depth + 1, items);
  return true;
}

bool MountedCardCamera::Askable(std::size_t volume, const ItemDescription& item) const {
  if (volume != 0 || item.infoFails || !IsOneEntry(item.name) || !card_.StillThere()) return false;
  // What the path names now must still be a file on the card.
  struct stat file {};
  return fileio::ConfinedFolder(card_.folder).Look(item.path, file) ==
         fileio::ConfinedFolder::Entry::kFile;
}

bool MountedCardCamera::OpenItem(std::size_t volume, const ItemDescription& item) {
  return Askable(volume, item);
}

CopyOutcome MountedCardCamera::CopyItem(std::size_t volume, const ItemDescription& item,
                                        CopyTarget& target, const CopyProgress& progress) {
  if (!Askable(volume, item)) return CopyOutcome::kReadFailed;
  errno = 0;
  const fileio::UniqueFd source = fileio::ConfinedFolder(card_.folder).OpenFile(item.path);
  if (!source.IsOpen())
    return errno == EACCES || errno == EPERM ? CopyOutcome::kReadDenied : CopyOutcome::kReadFailed;
  bool pulled = false;
  Clock::time_point lastLook = Clock::now();
  // One byte past the listed size shows a file that grew; more is never read.
  const CopyOutcome outcome = AppendFile(
      source.Get(), target, item.sizeBytes + 1,
      std::clamp(item.sizeBytes / 20, kChunkMin, kChunkMax), [&](std::uint64_t done) {
        // A card unmounted under an open file still gives its data: ask whether it is there.
        if (const Clock::time_point now = Clock::now(); now - lastLook >= kPresenceInterval) {
          lastLook = now;
          pulled = !card_.StillThere();
        }
        return !pulled && progress(done, item.sizeBytes);
      });
  if (pulled || !card_.StillThere()) return CopyOutcome::kReadFailed;
  return outcome;
}

bool MountedCardCamera::DeleteItem(std::size_t volume, const ItemDescription& item) {
  return Askable(volume, item) && fileio::ConfinedFolder(card_.folder).RemoveFile(item.path);
}

}  // namespace cdsdk
