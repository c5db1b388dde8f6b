#include "DatedFolders.h"

#include "fileio/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <utility>

namespace {

void FlushFolderAt(const std::string& path) {
  const fileio::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsOpen()) ::fsync(fd.Get());
}

}  // namespace

CDatedFolders::CDatedFolders(std::string folder, Subfolders layout, CTaskThread& reader)
    : m_folder(std::move(folder)), m_layout(layout), m_reader(reader) {
  if (m_layout == Subfolders::kNone) {
    Start("");
  } else {
    ::tzset();  // the local time as the process's TZ says now
  }
}

CDatedFolders::~CDatedFolders() { EndReading(); }

CDatedFolders::Folder& CDatedFolders::Start(const std::string& subfolder) {
  auto [place, added] = m_folders.try_emplace(subfolder);
  if (!added) return *place->second;
  place->second = std::make_unique<Folder>();
  Folder& folder = *place->second;
  folder.subfolder = subfolder;
  folder.path = m_folder + subfolder;
  if (subfolder.empty()) {
    // The chosen folder is found as its path says.
    folder.index = std::make_unique<CFolderIndex>(folder.path, m_reader);
    return folder;
  }
  folder.handle = fileio::ConfinedFolder(m_folder).OpenFolder(subfolder);
  fileio::UniqueFd listing;
  if (folder.handle.IsOpen())
    listing.Reset(::openat(folder.handle.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  folder.index = std::make_unique<CFolderIndex>(std::move(listing), m_reader);
  return folder;
}

void CDatedFolders::Prepare(const std::vector<std::int64_t>& times) {
  if (m_layout == Subfolders::kNone) return;
  for (const std::int64_t time : times) Start(DatedSubfolder(m_layout, time));
}

CDatedFolders::Folder& CDatedFolders::Of(std::int64_t time) {
  return Start(DatedSubfolder(m_layout, time));
}

bool CDatedFolders::Make(Folder& folder) {
  if (folder.subfolder.empty() || folder.handle.IsOpen()) return true;
  if (folder.makeError != 0) return false;
  errno = 0;
  folder.handle = fileio::ConfinedFolder(m_folder).MakeFolder(folder.subfolder);
  if (!folder.handle.IsOpen()) folder.makeError = errno != 0 ? errno : EIO;
  return folder.handle.IsOpen();
}

void CDatedFolders::EndReading() {
  for (auto& [subfolder, folder] : m_folders) folder->index.reset();
}

int CDatedFolders::Filled() const {
  return static_cast<int>(std::count_if(m_folders.begin(), m_folders.end(),
                                        [](const auto& entry) { return entry.second->filled; }));
}

void CDatedFolders::Flush() const {
  // A made folder's entry is in the folder above it, up to the chosen one.
  std::set<std::string> toFlush;
  for (const auto& [subfolder, folder] : m_folders) {
    if (!folder->filled) continue;
    std::size_t end = subfolder.size();
    while (end > 0) {
      toFlush.insert(subfolder.substr(0, end));
      const std::size_t slash = end >= 2 ? subfolder.rfind('/', end - 2) : std::string::npos;
      end = slash == std::string::npos ? 0 : slash + 1;
    }
    toFlush.insert("");
  }
  for (const std::string& subfolder : toFlush) FlushFolderAt(m_folder + subfolder);
}

std::uint64_t CDatedFolders::FreeBytes() const {
  const auto freeOf = [](const struct statvfs& info) {
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  };
  struct statvfs info {};
  std::uint64_t least = ::statvfs(m_folder.c_str(), &info) == 0 ? freeOf(info) : 0;
  for (const auto& [subfolder, folder] : m_folders)
    if (folder->handle.IsOpen() && ::fstatvfs(folder->handle.Get(), &info) == 0)
      least = std::min(least, freeOf(info));
  return least;
}
