#include "FolderIndex.h"

#include "TaskThread.h"
#include "fileio/UniqueFd.h"
#include "imaging/JpegSegments.h"
#include "imaging/UprightMetadata.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

/// Where the extension of `name` starts; a name whose only '.' is its first character has
/// none, so ".profile" numbers as ".profile (2)".
std::string::size_type ExtensionStart(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  return dot == 0 || dot == std::string::npos ? name.size() : dot;
}

/// A picture the orientation fix may have rewritten: a JPEG whose EXIF orientation says it
/// is upright, or that carries no EXIF data at all (as the fix once wrote them). Only its
/// header segments are read.
bool IsUprightJpeg(const std::string& path) {
  const fileio::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  constexpr std::size_t kHeaderLimit = std::size_t{1} << 20;
  std::vector<imaging::JpegSegment> segments;
  return fd.IsOpen() && imaging::ReadMetadataSegments(fd.Get(), &segments, kHeaderLimit) &&
         imaging::ExifOrientationOf(segments).value_or(1) == 1;
}

}  // namespace

CFolderIndex::CFolderIndex(std::string folder, CTaskThread& reader) : m_folder(std::move(folder)) {
  m_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_folderFd < 0) {
    m_listed = true;
    return;
  }
  m_read = reader.Post(std::packaged_task<void()>([this] { ReadFolder(); }));
}

CFolderIndex::~CFolderIndex() {
  m_stopReading = true;
  if (m_read.valid()) m_read.wait();
  if (m_folderFd >= 0) ::close(m_folderFd);
}

void CFolderIndex::ReadFolder() {
  // The walk waits for the listing, so it is told even when the listing ran out of memory.
  const auto tellListed = [this] {
    m_listed.store(true, std::memory_order_release);
    m_listed.notify_all();
  };
  try {
    List();
  } catch (...) {
    tellListed();
    throw;
  }
  tellListed();
  for (std::size_t i = 0; i < m_fileCount && !m_stopReading.load(std::memory_order_relaxed); ++i) {
    // A file the walk is reading or has read is left to it.
    if (m_files[i].state.load(std::memory_order_relaxed) == FileFacts::kUnread) Read(m_files[i]);
  }
}

void CFolderIndex::List() {
  // closedir closes the descriptor it read, so the listing gets a copy and m_folderFd stays
  // open for the lookups.
  const int listFd = ::fcntl(m_folderFd, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());

  m_fileCount = names.size();
  m_files = std::make_unique<FileFacts[]>(m_fileCount);
  m_taken.reserve(m_fileCount);
  m_candidates.reserve(m_fileCount);
  for (std::size_t i = 0; i < m_fileCount; ++i) {
    FileFacts& file = m_files[i];
    file.name = std::move(names[i]);
    m_taken.insert(file.name);
    m_candidates[file.name].push_back(i);
    if (const std::optional<std::string> original = OriginalOf(file.name))
      m_candidates[*original].push_back(i);
  }
}

void CFolderIndex::WaitUntilListed() const { m_listed.wait(false, std::memory_order_acquire); }

const CFolderIndex::FileFacts& CFolderIndex::Read(FileFacts& file) const {
  std::uint8_t state = FileFacts::kUnread;
  if (file.state.compare_exchange_strong(state, FileFacts::kReading, std::memory_order_acquire)) {
    struct stat info {};
    if (::fstatat(m_folderFd, file.name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) {
      file.regular = true;
      file.modifiedTime = info.st_mtim.tv_sec;
      file.sizeBytes = static_cast<std::uint64_t>(info.st_size);
    }
    file.state.store(FileFacts::kRead, std::memory_order_release);
    file.state.notify_all();
    return file;
  }
  while (state != FileFacts::kRead) {
    file.state.wait(state, std::memory_order_acquire);
    state = file.state.load(std::memory_order_acquire);
  }
  return file;
}

std::optional<std::string> CFolderIndex::OriginalOf(const std::string& name) {
  const std::string::size_type extension = ExtensionStart(name);
  if (extension < 4 || name[extension - 1] != ')') return std::nullopt;
  const std::string::size_type open = name.rfind(" (", extension - 1);
  if (open == std::string::npos || open == 0) return std::nullopt;
  const std::string digits = name.substr(open + 2, extension - 1 - (open + 2));
  if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos || digits == "1")
    return std::nullopt;
  return name.substr(0, open) + name.substr(extension);
}

std::string CFolderIndex::NumberedName(const std::string& name, unsigned number) {
  const std::string::size_type extension = ExtensionStart(name);
  std::string numbered = name.substr(0, extension);
  numbered.append(" (").append(std::to_string(number)).append(")").append(name, extension);
  return numbered;
}

bool CFolderIndex::Matches(std::size_t index, std::int64_t modifiedTime, std::uint64_t sizeBytes) {
  FileFacts& file = m_files[index];
  Read(file);
  if (!file.regular || modifiedTime == 0 || file.modifiedTime != modifiedTime) return false;
  if (file.sizeBytes == sizeBytes) return true;
  if (!file.uprightJpeg) file.uprightJpeg = IsUprightJpeg(m_folder + file.name);
  return file.uprightJpeg;
}

std::optional<std::string> CFolderIndex::TakeSamePicture(const std::string& name,
                                                         std::int64_t modifiedTime,
                                                         std::uint64_t sizeBytes) {
  WaitUntilListed();
  const auto found = m_candidates.find(name);
  if (found == m_candidates.end()) return std::nullopt;
  std::vector<std::size_t>& candidates = found->second;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::size_t index = candidates[i];
    if (!Matches(index, modifiedTime, sizeBytes)) continue;
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
    const std::string& same = m_files[index].name;
    // The same file is listed under its own name too; it must not match there again.
    const std::string other = same == name ? OriginalOf(same).value_or("") : same;
    if (const auto list = m_candidates.find(other); list != m_candidates.end())
      std::erase(list->second, index);
    return same;
  }
  return std::nullopt;
}

std::string CFolderIndex::FreeName(const std::string& name) {
  WaitUntilListed();
  if (!m_taken.contains(name)) return name;
  // Numbers below the remembered one were taken already: each is tried once per walk.
  unsigned& number = m_nextNumber.try_emplace(name, 2).first->second;
  for (;; ++number) {
    std::string candidate = NumberedName(name, number);
    if (!m_taken.contains(candidate)) return candidate;
  }
}

void CFolderIndex::AddTaken(const std::string& name) {
  WaitUntilListed();
  m_taken.insert(name);
}
