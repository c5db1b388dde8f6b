#include "ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace fileio {
namespace {

// A link opened with O_PATH | O_NOFOLLOW is the link itself, which O_DIRECTORY refuses.
constexpr int kFolderStep = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

/// The steps of a path, without empty ones and ".".
std::vector<std::string> StepsOf(std::string_view path) {
  std::vector<std::string> steps;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    if (!step.empty() && step != ".") steps.emplace_back(step);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return steps;
}

/// Errors that say the path names no file here, as opposed to one that cannot be looked at.
bool MeansNoFile(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

}  // namespace

UniqueFd ConfinedFolder::OpenParent(const std::string& relative, std::string& name) const {
  name.clear();
  std::vector<std::string> steps = StepsOf(relative);
  for (const std::string& step : steps) {
    if (step == "..") {
      errno = ENOENT;  // nothing outside the folder is one of its entries
      return {};
    }
  }
  UniqueFd folder(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (steps.empty()) return folder;
  name = std::move(steps.back());
  steps.pop_back();
  for (const std::string& step : steps) {
    if (!folder.IsOpen()) break;
    const int next = ::openat(folder.Get(), step.c_str(), kFolderStep);
    const int error = errno;  // closing the step before must not hide why this one failed
    folder.Reset(next);
    errno = error;
  }
  return folder;
}

ConfinedFolder::Entry ConfinedFolder::Look(const std::string& relative, struct stat& facts) const {
  std::string name;
  const UniqueFd parent = OpenParent(relative, name);
  if (parent.IsOpen() && name.empty()) return Entry::kNotAFile;  // the folder itself
  if (parent.IsOpen() && ::fstatat(parent.Get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0)
    return S_ISREG(facts.st_mode) ? Entry::kFile : Entry::kNotAFile;
  return MeansNoFile(errno) ? Entry::kNotAFile : Entry::kUnreadable;
}

UniqueFd ConfinedFolder::OpenFile(const std::string& relative) const {
  std::string name;
  const UniqueFd parent = OpenParent(relative, name);
  struct stat looked {};
  if (!parent.IsOpen() || name.empty() ||
      ::fstatat(parent.Get(), name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(looked.st_mode))
    return {};
  // Non-blocking, so a FIFO swapped in since the look cannot hang the open; it is then
  // refused as another file than the one looked at.
  UniqueFd file(::openat(parent.Get(), name.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file.IsOpen() || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino)
    return {};
  return file;
}

UniqueFd ConfinedFolder::OpenFolder(const std::string& relative) const {
  std::string name;
  UniqueFd parent = OpenParent(relative, name);
  if (!parent.IsOpen() || name.empty()) return parent;
  return UniqueFd(::openat(parent.Get(), name.c_str(), kFolderStep));
}

UniqueFd ConfinedFolder::MakeFolder(const std::string& relative) const {
  std::string name;
  UniqueFd folder = OpenParent("", name);
  for (const std::string& step : StepsOf(relative)) {
    if (!folder.IsOpen()) break;
    if (step == "..") {
      errno = ENOENT;
      return {};
    }
    // 0777: the umask decides, as for any folder the user makes.
    if (::mkdirat(folder.Get(), step.c_str(), 0777) != 0 && errno != EEXIST) return {};
    const int next = ::openat(folder.Get(), step.c_str(), kFolderStep);
    const int error = errno;
    folder.Reset(next);
    errno = error;
  }
  return folder;
}

bool ConfinedFolder::RemoveFile(const std::string& relative) const {
  std::string name;
  const UniqueFd parent = OpenParent(relative, name);
  struct stat facts {};
  if (!parent.IsOpen() || name.empty() ||
      ::fstatat(parent.Get(), name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (!S_ISREG(facts.st_mode)) {
    errno = ENOENT;
    return false;
  }
  return ::unlinkat(parent.Get(), name.c_str(), 0) == 0;
}

}  // namespace fileio
