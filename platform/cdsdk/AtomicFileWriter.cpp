#include "AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace cdsdk {
namespace {

constexpr char kTempPrefix[] = ".cdsdk-";

/// The permissions a newly created file gets from this process, as cp would give it.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

/// The process id in a name of the form `.cdsdk-<pid>-XXXXXX` that mkostemp makes, or 0
/// when the name is not of that form.
pid_t OwnerOfTempName(const char* name) {
  if (std::strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) != 0) return 0;
  const char* digits = name + sizeof kTempPrefix - 1;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  if (errno != 0 || end == digits || *digits < '1' || *digits > '9' || pid <= 0 ||
      pid > 0x3FFFFFFF || *end != '-' || std::strlen(end + 1) != 6)
    return 0;
  for (const char* c = end + 1; *c != '\0'; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) return 0;
  return static_cast<pid_t>(pid);
}

/// Removes the temporary files of this writer that a process which no longer runs left in
/// `folder` (killed, or the power went). Only regular files of this user whose name says
/// they are ours and whose writer is gone: never a picture, never another user's file.
void RemoveLeftovers(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    const std::lock_guard lock(mutex);
    if (!cleaned.insert(folder).second) return;
  }
  const int dirFd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = OwnerOfTempName(entry->d_name);
    if (owner == 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // its writer may still run
    struct stat info {};
    if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Fail() {
  error_ = errno;
  Discard();
  return false;
}

bool AtomicFileWriter::Create(const std::string& finalPath) {
  Discard();
  error_ = 0;
  if (finalPath.empty() || finalPath.back() == '/') {
    error_ = EISDIR;
    return false;
  }
  const std::string::size_type slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  finalPath_ = finalPath;
  RemoveLeftovers(folder);

  // An unnamed file can never be left behind: it has a name only once it is complete.
  fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
               NewFileMode());
  if (fd_ >= 0) {
    unnamed_ = true;
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail();
  std::string pattern = folder;
  pattern.append(kTempPrefix).append(std::to_string(::getpid())).append("-XXXXXX");
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return Fail();
  unnamed_ = false;
  tempPath_ = pattern;
  return true;
}

bool AtomicFileWriter::LinkUnnamed() {
  std::string self = "/proc/self/fd/";
  self += std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, finalPath_.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  // Without /proc, linking the descriptor itself needs a privilege; try it anyway.
  if (errno != ENOENT) return false;
  return ::linkat(fd_, "", AT_FDCWD, finalPath_.c_str(), AT_EMPTY_PATH) == 0;
}

bool AtomicFileWriter::RenameNamed() {
  if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_NOREPLACE) ==
      0) {
    tempPath_.clear();
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link fails on a taken name as well.
  if (::link(tempPath_.c_str(), finalPath_.c_str()) != 0) return false;
  ::unlink(tempPath_.c_str());
  tempPath_.clear();
  return true;
}

bool AtomicFileWriter::Commit(std::int64_t modifiedTime) {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  if (::fchmod(fd_, NewFileMode()) != 0) return Fail();
  if (modifiedTime != 0) {
    const timespec times[2] = {{static_cast<time_t>(modifiedTime), 0},
                               {static_cast<time_t>(modifiedTime), 0}};
    if (::futimens(fd_, times) != 0) return Fail();
  }
  if (::fsync(fd_) != 0) return Fail();
  if (!(unnamed_ ? LinkUnnamed() : RenameNamed())) return Fail();
  // The file is complete, flushed and named; a late close error changes nothing on the disk.
  ::close(fd_);
  fd_ = -1;
  return true;
}

void AtomicFileWriter::StartWriteback() {
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

}  // namespace cdsdk
