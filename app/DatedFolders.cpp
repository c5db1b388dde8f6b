#include "DatedFolders.h"

#include "FolderListings.h"
#include "PrefetchLines.h"
#include "TaskThread.h"

#include "fileio/ConfinedFolder.h"
#include "fileio/FolderFlush.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <set>
#include <string_view>
#include <utility>

namespace {

/// The names in the folder `fd` that a dated folder can have (digits and '-', as
/// DatedSubfolder makes them) and that are real folders, not links.
std::vector<std::string> DatedNamesIn(int fd, CFolderListings* listings) {
  std::vector<std::string> names;
  const std::shared_ptr<const CFolderListings::Listing> listing = CFolderListings::Of(listings, fd);
  for (const auto& [name, type] : *listing) {
    if (name.size() > 10 || name.find_first_not_of("0123456789-") != std::string::npos) continue;
    struct stat facts {};
    if (type == DT_DIR ||
        (type == DT_UNKNOWN && ::fstatat(fd, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(facts.st_mode)))
      names.push_back(name);
  }
  return names;
}

fileio::UniqueFd OpenFolderIn(int parent, const std::string& name) {
  return fileio::UniqueFd(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace

CDatedFolders::CDatedFolders(std::string folder, Subfolders layout, CTaskThread& reader,
                             CFolderIndex::Leftovers leftovers, CFolderListings* listings)
    : m_folder(std::move(folder)),
      m_layout(layout),
      m_reader(reader),
      m_leftovers(leftovers),
      m_listings(listings) {
  if (m_layout == Subfolders::kNone) {
    // Every picture's folder.
    m_sameDay = {INT64_MIN, INT64_MAX};
    m_sameDayFolder = &Start("");
  } else {
    m_reader.Post(std::packaged_task<void()>([this, job = m_listingJob] {
      // Not begun before the walk needed the folders: the walk goes on without it, and
      // this may be gone.
      if (job->begun.exchange(true)) return;
      ::tzset();  // the local time as the process's TZ says now (it reads a file)
      ListExisting(*job);
    }));
  }
}

CDatedFolders::~CDatedFolders() { EndReading(); }

CDatedFolders::Listed::Listed(std::string_view subfolder, std::unique_ptr<CFolderIndex> listedIndex)
    : size(static_cast<std::uint8_t>(subfolder.copy(name.data(), kLongest))),
      index(std::move(listedIndex)) {}

CDatedFolders::Folder& CDatedFolders::Added(FolderMap::iterator at, std::string subfolder) {
  const auto place = m_folders.emplace_hint(at, subfolder, Folder());
  Folder& folder = place->second;
  folder.subfolder = std::move(subfolder);
  folder.chosen = &m_folder;
  return folder;
}

CDatedFolders::Folder& CDatedFolders::Start(const std::string& subfolder, bool together) {
  const auto place = m_folders.lower_bound(subfolder);
  if (place != m_folders.end() && place->first == subfolder) return place->second;
  Folder& folder = Added(place, subfolder);
  if (subfolder.empty()) {
    // The chosen folder is found as its path says.
    m_started.push_back(
        std::make_unique<CFolderIndex>(folder.Path(), m_reader, m_leftovers, m_listings));
  } else {
    fileio::UniqueFd opened = OpenDated(subfolder);
    folder.exists = opened.IsOpen();
    m_started.push_back(std::make_unique<CFolderIndex>(
        std::move(opened), together ? nullptr : &m_reader, m_leftovers, m_listings));
  }
  folder.index = m_started.back().get();
  return folder;
}

fileio::UniqueFd CDatedFolders::OpenDated(const std::string& subfolder) {
  // "2026/2026-12-16/": the parent "2026/" (or the chosen folder), then "2026-12-16" in it.
  const std::size_t slash =
      subfolder.size() >= 2 ? subfolder.rfind('/', subfolder.size() - 2) : std::string::npos;
  const std::string parent = slash == std::string::npos ? "" : subfolder.substr(0, slash + 1);
  const std::string name = subfolder.substr(parent.size(), subfolder.size() - parent.size() - 1);
  auto [place, added] = m_parents.try_emplace(parent);
  if (added) place->second = fileio::ConfinedFolder(m_folder).OpenFolder(parent);
  if (!place->second.IsOpen()) return {};
  // Not through a link, to a folder only: as each step of the parent was found.
  return fileio::UniqueFd(
      ::openat(place->second.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

void CDatedFolders::ListExisting(ListingJob& job) {
  std::vector<CFolderIndex*> oldestFirst;
  {
    // The walk waits for the listing: it is told even when listing fails.
    struct Handover {
      std::atomic<bool>& listed;
      ~Handover() {
        listed.store(true, std::memory_order_release);
        listed.notify_all();
      }
    } handover{job.listed};
    const fileio::UniqueFd chosen(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!chosen.IsOpen()) return;
    // The dated folders' parents: the chosen folder, or its year folders.
    std::map<std::string, fileio::UniqueFd> parents;
    if (m_layout == Subfolders::kDay) {
      parents[""] = OpenFolderIn(chosen.Get(), ".");
    } else {
      for (const std::string& year : DatedNamesIn(chosen.Get(), m_listings))
        parents[year + "/"] = OpenFolderIn(chosen.Get(), year);
    }
    struct Dated {
      std::string subfolder;
      std::string name;
      int parent;
      bool operator>(const Dated& other) const { return subfolder > other.subfolder; }
    };
    std::vector<Dated> dated;
    for (const auto& [parent, fd] : parents)
      if (fd.IsOpen())
        for (std::string& name : DatedNamesIn(fd.Get(), m_listings))
          dated.push_back({parent + name + "/", std::move(name), fd.Get()});
    // The names sort as the dates do: the newest first, as a camera holds recent pictures.
    std::sort(dated.begin(), dated.end(), std::greater<>());
    for (const Dated& folder : dated) {
      if (m_stopListing.load(std::memory_order_relaxed)) break;
      if (folder.subfolder.size() > Listed::kLongest) continue;  // not made by DatedSubfolder
      fileio::UniqueFd opened = OpenFolderIn(folder.parent, folder.name);
      if (!opened.IsOpen()) continue;
      m_listed.emplace_back(
          folder.subfolder,
          std::make_unique<CFolderIndex>(std::move(opened), nullptr, m_leftovers, m_listings));
      m_listed.back().index->ListNow();
    }
    for (auto folder = m_listed.rbegin(); folder != m_listed.rend(); ++folder)
      oldestFirst.push_back(folder->index.get());
  }
  // Then the files' sizes and times, the oldest folder first, in the order a camera hands
  // out its pictures, so that the walk finds them read; the walk stops those of folders it
  // does not need.
  for (CFolderIndex* index : oldestFirst) {
    if (job.stopReading.load(std::memory_order_relaxed)) break;
    index->ReadFacts(&job.stopReading);
  }
}

void CDatedFolders::StopListing() {
  if (m_layout == Subfolders::kNone) return;  // nothing was listed
  m_stopListing.store(true, std::memory_order_relaxed);
  ListingJob& job = *m_listingJob;
  // A reader that has not begun the listing may be waiting for a processor: it is not
  // waited for, and does nothing when it comes; its work for the walk is done here.
  if (!job.begun.exchange(true)) {
    ::tzset();
    job.listed.store(true, std::memory_order_relaxed);
    return;
  }
  // The job stops listing after the folder at hand.
  while (!job.listed.load(std::memory_order_acquire))
    job.listed.wait(false, std::memory_order_acquire);
}

void CDatedFolders::Prepare(const std::vector<std::int64_t>& times) {
  if (m_layout == Subfolders::kNone) return;
  // What was listed meanwhile is taken; the rest is not listed beforehand.
  StopListing();
  // The listing job reads on in what it listed, so the folders taken need no job of their
  // own. It kept them newest first, which is their names' order reversed. A camera
  // lists its pictures in the order they were taken, so the day after the last one found
  // is looked at first: the listing thread made these entries, and each one looked at
  // costs a trip between the processors' caches, so they are all asked for at once first.
  PrefetchLines(m_listed.data(), m_listed.data() + m_listed.size());
  std::size_t next = m_listed.size();
  std::vector<bool> taken(m_listed.size(), false);
  const auto listed = [&](const std::string& subfolder) -> CFolderIndex* {
    if (next > 0 && m_listed[next - 1].Subfolder() == subfolder) {
      taken[--next] = true;
      return m_listed[next].index.get();
    }
    const auto found = std::lower_bound(m_listed.begin(), m_listed.end(), subfolder,
                                        [](const Listed& folder, const std::string& wanted) {
                                          return folder.Subfolder() > wanted;
                                        });
    if (found == m_listed.end() || found->Subfolder() != subfolder) return nullptr;
    next = static_cast<std::size_t>(found - m_listed.begin());
    taken[next] = true;
    return found->index.get();
  };
  std::vector<CFolderIndex*> started;
  // A day's pictures come one after another: a few days cover many pictures. Kept below a
  // kilobyte, the least that makes glibc merge all its small free blocks first.
  m_days.reserve(std::min<std::size_t>(times.size(), 32));
  for (const std::int64_t time : times) {
    if (m_sameDay.Holds(time)) continue;
    std::string subfolder = DatedSubfolder(m_layout, time, &m_sameDay);
    const auto place = m_folders.lower_bound(subfolder);
    if (place != m_folders.end() && place->first == subfolder) {
      m_sameDayFolder = &place->second;
      m_days.push_back({m_sameDay, m_sameDayFolder});
      continue;
    }
    CFolderIndex* const found = listed(subfolder);
    if (found == nullptr) {
      m_sameDayFolder = &Start(subfolder, true);
      m_days.push_back({m_sameDay, m_sameDayFolder});
      started.push_back(m_sameDayFolder->index);
      continue;
    }
    Folder& folder = Added(place, std::move(subfolder));
    m_sameDayFolder = &folder;
    folder.exists = true;
    folder.index = found;
    m_days.push_back({m_sameDay, m_sameDayFolder});
  }
  for (std::size_t i = 0; i < m_listed.size(); ++i)
    if (!taken[i]) m_listed[i].index->StopReading();
  // The reader made the indexes: the walk's first look into each would wait for its fields
  // to come over from the other processor's cache. They are asked for together now, each
  // folder's files as the walk enters the folder before (see Of).
  for (const auto& [day, folder] : m_days) folder->index->PrefetchFields();
  // Done before the indexes go (EndReading's job comes after it).
  if (!started.empty()) CFolderIndex::ReadTogether(std::move(started), m_reader);
}

CDatedFolders::Folder& CDatedFolders::Of(std::int64_t time) {
  // A camera hands out a day's pictures one after another: the day is worked out again
  // only for a picture outside the last one's.
  if (m_sameDay.Holds(time) && m_sameDayFolder != nullptr) return *m_sameDayFolder;
  // The days Prepare worked out, without the local time and the folder's name again.
  for (std::size_t i = 0; i < m_days.size(); ++i) {
    if (!m_days[i].first.Holds(time)) continue;
    m_sameDay = m_days[i].first;
    m_sameDayFolder = m_days[i].second;
    if (i + 1 < m_days.size()) m_days[i + 1].second->index->PrefetchFiles();
    return *m_sameDayFolder;
  }
  StopListing();  // when Prepare did not: the local time as TZ says now
  const std::string subfolder = DatedSubfolder(m_layout, time, &m_sameDay);
  m_sameDayFolder = &Start(subfolder);
  m_days.push_back({m_sameDay, m_sameDayFolder});
  return *m_sameDayFolder;
}

bool CDatedFolders::Make(Folder& folder) {
  if (folder.subfolder.empty() || folder.exists) return true;
  if (folder.makeError != 0) return false;
  errno = 0;
  folder.exists = fileio::ConfinedFolder(m_folder).MakeFolder(folder.subfolder).IsOpen();
  if (!folder.exists) folder.makeError = errno != 0 ? errno : EIO;
  return folder.exists;
}

void CDatedFolders::EndReading() {
  // The listing job's indexes stop with it.
  m_listingJob->stopReading.store(true, std::memory_order_relaxed);
  StopListing();
  for (const std::unique_ptr<CFolderIndex>& index : m_started) index->StopReading();
  m_sameDay = {};
  m_sameDayFolder = nullptr;
  m_days.clear();
  // Freed by the thread that made them: glibc gives a block back to its thread's arena,
  // under that arena's lock, and freeing the other thread's blocks would make the next walk
  // list its camera slower.
  m_folders.clear();
  if (m_started.empty() && m_listed.empty() && m_parents.empty()) return;
  // The indexes go on the reader's thread, after the jobs reading them, which stop soon:
  // closing and freeing many need not hold up the walk, nor need waking the reader for it.
  m_reader.PostUnhurried(
      std::packaged_task<void()>([started = std::move(m_started), listed = std::move(m_listed),
                                  parents = std::move(m_parents)]() mutable {
        started.clear();
        listed.clear();
        parents.clear();
      }));
  m_started.clear();
  m_listed.clear();
  m_parents.clear();
}

int CDatedFolders::Filled() const {
  return static_cast<int>(std::count_if(m_folders.begin(), m_folders.end(),
                                        [](const auto& entry) { return entry.second.filled; }));
}

void CDatedFolders::Flush() const {
  // A made folder's entry is in the folder above it, up to the chosen one.
  std::set<std::string> toFlush;
  for (const auto& [subfolder, folder] : m_folders) {
    if (!folder.filled && !folder.turned) continue;
    std::size_t end = subfolder.size();
    while (end > 0) {
      toFlush.insert(subfolder.substr(0, end));
      const std::size_t slash = end >= 2 ? subfolder.rfind('/', end - 2) : std::string::npos;
      end = slash == std::string::npos ? 0 : slash + 1;
    }
    toFlush.insert("");
  }
  std::vector<fileio::UniqueFd> opened;
  std::vector<int> descriptors;
  for (const std::string& subfolder : toFlush) {
    opened.emplace_back(::open((m_folder + subfolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    descriptors.push_back(opened.back().Get());
  }
  // Many dated folders on one file system are flushed with one flush of it.
  fileio::FlushFolders(descriptors);
}

std::uint64_t CDatedFolders::FreeBytes() const {
  const auto freeOf = [](const struct statvfs& info) {
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  };
  struct statvfs info {};
  std::uint64_t least = ::statvfs(m_folder.c_str(), &info) == 0 ? freeOf(info) : 0;
  for (const auto& [subfolder, folder] : m_folders)
    if (folder.exists && folder.index->Descriptor() >= 0 &&
        ::fstatvfs(folder.index->Descriptor(), &info) == 0)
      least = std::min(least, freeOf(info));
  return least;
}
