#include "FolderListings.h"

#include "FolderEntries.h"
#include "fileio/FolderFlush.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>

#include <algorithm>

namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

/// The folder's entries as far as they could be read; `complete` tells whether to its end.
std::shared_ptr<const CFolderListings::Listing> Read(int fd, bool& complete) {
  auto listing = std::make_shared<CFolderListings::Listing>();
  complete = ForEachFolderEntry(fd, [&](std::string_view name, unsigned char type) {
    listing->push_back({std::string(name), type});
  });
  std::sort(listing->begin(), listing->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  return listing;
}

}  // namespace

std::shared_ptr<const CFolderListings::Listing> CFolderListings::Of(CFolderListings* listings,
                                                                    int fd) {
  bool complete = false;
  if (listings == nullptr) return Read(fd, complete);
  // The clock before the folder's times: a change after it is stamped no earlier.
  struct timespec before {};
  struct stat folder {};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &before) != 0 || ::fstat(fd, &folder) != 0)
    return Read(fd, complete);
  const std::pair<dev_t, ino_t> key{folder.st_dev, folder.st_ino};
  const std::int64_t changedNs = Nanoseconds(folder.st_ctim);
  const std::int64_t modifiedNs = Nanoseconds(folder.st_mtim);
  std::lock_guard lock(listings->m_mutex);
  if (const auto kept = listings->m_kept.find(key); kept != listings->m_kept.end()) {
    if (kept->second.changedNs == changedNs && kept->second.modifiedNs == modifiedNs) {
      kept->second.use = ++listings->m_uses;
      return kept->second.listing;
    }
    listings->m_kept.erase(kept);
  }
  std::shared_ptr<const Listing> listing = Read(fd, complete);
  // A time of whole seconds may be all the file system keeps of this folder (ext4's small
  // inodes); a change within the same tick of the clock as the last one would not show.
  if (complete && folder.st_ctim.tv_nsec != 0 && changedNs < Nanoseconds(before) &&
      listings->TellsChanges(folder.st_dev, fd))
    listings->Keep(key, {changedNs, modifiedNs, ++listings->m_uses, listing});
  return listing;
}

bool CFolderListings::KeepsNanoseconds(int fd) {
  // The local file systems with a journal or their own log, as those a syncfs stands for,
  // all keep times to the nanosecond; so does tmpfs.
  struct statfs info {};
  return fileio::SyncfsFlushesEverything(fd) ||
         (::fstatfs(fd, &info) == 0 && static_cast<unsigned long>(info.f_type) == TMPFS_MAGIC);
}

bool CFolderListings::TellsChanges(dev_t device, int fd) {
  const auto known = m_tellsChanges.find(device);
  if (known != m_tellsChanges.end()) return known->second;
  return m_tellsChanges[device] = KeepsNanoseconds(fd);
}

void CFolderListings::Keep(std::pair<dev_t, ino_t> folder, Kept kept) {
  if (m_kept.size() >= kMostKept) {
    // The half used longest ago goes.
    std::vector<std::uint64_t> uses;
    for (const auto& [key, entry] : m_kept) uses.push_back(entry.use);
    const auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
    std::nth_element(uses.begin(), middle, uses.end());
    std::erase_if(m_kept, [&](const auto& entry) { return entry.second.use < *middle; });
  }
  m_kept[folder] = std::move(kept);
}
