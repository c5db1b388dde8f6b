#include "FolderIndex.h"

#include "QbExifFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {

/// Where the extension of `name` starts; a name whose only '.' is its first character has
/// none, so ".profile" numbers as ".profile (2)".
std::string::size_type ExtensionStart(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  return dot == 0 || dot == std::string::npos ? name.size() : dot;
}

/// A picture the orientation fix rewrote: a JPEG that no longer carries EXIF data.
bool IsJpegWithoutExif(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char start[2] = {};
  const bool jpeg = ::read(fd, start, sizeof start) == 2 && start[0] == 0xFF && start[1] == 0xD8;
  ::close(fd);
  return jpeg && !CQbExifFile::IsExifFile(path.c_str());
}

}  // namespace

CFolderIndex::CFolderIndex(std::string folder) : folder_(std::move(folder)) {
  folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0) return;
  // The listing reads its own descriptor, so the index keeps folderFd_ at offset 0 for lookups.
  const int listFd = ::fcntl(folderFd_, F_DUPFD_CLOEXEC, 0);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (dir == nullptr) {
    if (listFd >= 0) ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    taken_.insert(name);
    candidates_[name].push_back(Candidate{name});
    if (const std::optional<std::string> original = OriginalOf(name))
      candidates_[*original].push_back(Candidate{name});
  }
  ::closedir(dir);
}

CFolderIndex::~CFolderIndex() {
  if (folderFd_ >= 0) ::close(folderFd_);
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

bool CFolderIndex::Matches(Candidate& candidate, std::int64_t modifiedTime,
                           std::uint64_t sizeBytes) const {
  if (!candidate.examined) {
    candidate.examined = true;
    struct stat info {};
    if (::fstatat(folderFd_, candidate.name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))
      return false;
    candidate.modifiedTime = info.st_mtim.tv_sec;
    candidate.sizeBytes = static_cast<std::uint64_t>(info.st_size);
  }
  if (modifiedTime == 0 || candidate.modifiedTime != modifiedTime) return false;
  if (candidate.sizeBytes == sizeBytes) return true;
  if (!candidate.jpegWithoutExif)
    candidate.jpegWithoutExif = IsJpegWithoutExif(folder_ + candidate.name);
  return candidate.jpegWithoutExif;
}

std::optional<std::string> CFolderIndex::TakeSamePicture(const std::string& name,
                                                         std::int64_t modifiedTime,
                                                         std::uint64_t sizeBytes) {
  const auto found = candidates_.find(name);
  if (found == candidates_.end()) return std::nullopt;
  std::vector<Candidate>& candidates = found->second;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!Matches(candidates[i], modifiedTime, sizeBytes)) continue;
    std::string same = std::move(candidates[i].name);
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
    // The same file is listed under its own name too; it must not match there again.
    const std::string& other = same == name ? OriginalOf(same).value_or("") : same;
    if (const auto list = candidates_.find(other); list != candidates_.end())
      std::erase_if(list->second, [&](const Candidate& c) { return c.name == same; });
    return same;
  }
  return std::nullopt;
}

std::string CFolderIndex::FreeName(const std::string& name) {
  if (!taken_.contains(name)) return name;
  // Numbers below the remembered one were taken already: each is tried once per walk.
  unsigned& number = nextNumber_.try_emplace(name, 2).first->second;
  for (;; ++number) {
    std::string candidate = NumberedName(name, number);
    if (!taken_.contains(candidate)) return candidate;
  }
}

void CFolderIndex::AddTaken(const std::string& name) { taken_.insert(name); }
