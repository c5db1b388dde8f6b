#include "fileio/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "fileio/FolderFlush.h"
#include "fileio/MoveWithoutReplacing.h"

namespace fileio {
namespace {

/// The permissions a newly created file gets from this process, as cp would give it.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

/// The process id in a name of the form `<prefix><pid>-XXXXXX` that mkostemp makes, or 0
/// when the name is not of that form.
pid_t OwnerOfTempName(const char* name, std::string_view prefix) {
  if (std::strncmp(name, prefix.data(), prefix.size()) != 0) return 0;
  const char* digits = name + prefix.size();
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

/// Removes the temporary files of `prefix` that a process which no longer runs left in
/// `folder` (killed, or the power went): never a picture, never another user's file.
void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> cleaned;
  {
    const std::lock_guard lock(mutex);
    if (!cleaned.emplace(prefix, folder).second) return;
  }
  UniqueFd dirFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.IsOpen()) return;
  DIR* dir = ::fdopendir(dirFd.Get());
  if (dir == nullptr) return;
  dirFd.Release();  // closedir closes it
  while (const dirent* entry = ::readdir(dir))
    if (AtomicFileWriter::IsLeftover(::dirfd(dir), entry->d_name, prefix))
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  ::closedir(dir);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string tempPrefix) : tempPrefix_(std::move(tempPrefix)) {}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::IsLeftover(int folderFd, const char* name, std::string_view tempPrefix) {
  const pid_t owner = OwnerOfTempName(name, tempPrefix);
  if (owner == 0 || owner == ::getpid()) return false;
  // A process of another user (EPERM) cannot be the writer of a file of this one: the
  // writer ran as this user, and only a privileged process changes its user.
  if (::kill(owner, 0) == 0 || (errno != ESRCH && errno != EPERM)) return false;
  struct stat info {};
  return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
         info.st_uid == ::geteuid();
}

bool AtomicFileWriter::Fail() {
  error_ = errno;
  Discard();
  return false;
}

bool AtomicFileWriter::Create(const std::string& finalPath, CommitMode mode) {
  Discard();
  error_ = 0;
  if (finalPath.empty() || finalPath.back() == '/') {
    error_ = EISDIR;
    return false;
  }
  mode_ = mode;
  finalPath_ = finalPath;
  permissions_ = NewFileMode();
  keepTimes_ = false;
  if (mode == CommitMode::kReplace && !CheckReplaced()) return false;
  const std::string::size_type slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  RemoveLeftovers(folder, tempPrefix_);
  // An unnamed file can never be left behind: it has a name only once it is complete. It
  // cannot replace a file, so a replacement is written under a temporary name.
  if (mode == CommitMode::kNewName && CreateUnnamed(folder)) return true;
  if (error_ != 0) return false;
  return CreateNamed(folder);
}

/// Takes the attributes of the file to be replaced; false when it must not be replaced.
bool AtomicFileWriter::CheckReplaced() {
  struct stat existing {};
  if (replaceOnly_ && (::lstat(finalPath_.c_str(), &existing) != 0 ||
                       FileIdentity::Of(existing) != *replaceOnly_)) {
    error_ = ESTALE;
    return false;
  }
  if (::stat(finalPath_.c_str(), &existing) != 0) return true;  // a new file
  if (!S_ISREG(existing.st_mode)) {
    error_ = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if ((existing.st_mode & 0222) == 0) {
    error_ = EACCES;
    return false;
  }
  permissions_ = existing.st_mode & 07777;
  keepTimes_ = true;
  keptTimes_[0] = existing.st_atim;
  keptTimes_[1] = existing.st_mtim;
  return true;
}

bool AtomicFileWriter::CreateUnnamed(const std::string& folder) {
  fd_.Reset(
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, permissions_));
  if (fd_.IsOpen()) {
    unnamed_ = true;
    return true;
  }
  // File systems without unnamed files say so in one of these ways.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Fail();
  return false;
}

bool AtomicFileWriter::CreateNamed(const std::string& folder) {
  std::string pattern = folder;
  pattern.append(tempPrefix_).append(std::to_string(::getpid())).append("-XXXXXX");
  fd_.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd_.IsOpen()) return Fail();
  unnamed_ = false;
  tempPath_ = std::move(pattern);
  return true;
}

bool AtomicFileWriter::Reserve(std::uint64_t bytes) {
  if (!fd_.IsOpen() || bytes == 0) return true;
  const off_t length =
      static_cast<off_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<off_t>::max()));
  // A file larger than the room left fails here without claiming any: a file system may
  // claim room piece by piece and keep what it got when the rest is not there (ext4 does),
  // so the disk would be full for every other program until this file is gone.
  struct statvfs room {};
  if (::fstatvfs(fd_.Get(), &room) == 0 &&
      static_cast<std::uint64_t>(length) / room.f_frsize > room.f_bavail) {
    error_ = ENOSPC;
    return false;
  }
  if (::fallocate(fd_.Get(), FALLOC_FL_KEEP_SIZE, 0, length) == 0) return true;
  if (errno != ENOSPC && errno != EDQUOT) return true;
  error_ = errno;
  // The room claimed before the disk or quota ran out goes back at once (past what the file
  // holds: it holds nothing yet, but a caller may have written first).
  struct stat file {};
  if (::fstat(fd_.Get(), &file) == 0 && file.st_size < length)
    ::fallocate(fd_.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, file.st_size,
                length - file.st_size);
  return false;
}

void AtomicFileWriter::StartWriteback() {
  if (fd_.IsOpen()) ::sync_file_range(fd_.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool AtomicFileWriter::SetAttributes(std::int64_t modifiedTime) {
  if (::fchmod(fd_.Get(), permissions_) != 0) return false;
  if (modifiedTime != 0) {
    const timespec times[2] = {{static_cast<time_t>(modifiedTime), 0},
                               {static_cast<time_t>(modifiedTime), 0}};
    return ::futimens(fd_.Get(), times) == 0;
  }
  return !keepTimes_ || ::futimens(fd_.Get(), keptTimes_) == 0;
}

bool AtomicFileWriter::LinkUnnamed() {
  std::string self = "/proc/self/fd/";
  self += std::to_string(fd_.Get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, finalPath_.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  // Without /proc, linking the descriptor itself needs a privilege; try it anyway.
  if (errno != ENOENT) return false;
  return ::linkat(fd_.Get(), "", AT_FDCWD, finalPath_.c_str(), AT_EMPTY_PATH) == 0;
}

bool AtomicFileWriter::NameNamed() {
  // Closing first lets a late write error (network file systems) fail the commit.
  if (!fd_.Close()) return false;
  bool named;
  if (mode_ == CommitMode::kReplace)
    named = replaceOnly_ ? ReplaceOnlyItsFile()
                         : std::rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
  else
    named = MoveWithoutReplacing(tempPath_.c_str(), finalPath_.c_str());
  if (named) tempPath_.clear();
  return named;
}

// The names are exchanged in one step, and what came out from under the final name is
// checked: another program's file goes straight back. Where the file system cannot exchange
// names, the name is checked just before the rename, which leaves a window only as wide as
// one system call.
bool AtomicFileWriter::ReplaceOnlyItsFile() {
  if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_EXCHANGE) ==
      0) {
    if (FileIdentity::OfName(tempPath_.c_str()) == replaceOnly_) {
      ::unlink(tempPath_.c_str());
      return true;
    }
    ::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_EXCHANGE);
    errno = ESTALE;
    return false;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (FileIdentity::OfName(finalPath_.c_str()) != replaceOnly_) {
    errno = ESTALE;
    return false;
  }
  return std::rename(tempPath_.c_str(), finalPath_.c_str()) == 0;
}

bool AtomicFileWriter::PrepareCommit(std::int64_t modifiedTime) {
  if (!fd_.IsOpen()) {
    error_ = EBADF;
    return false;
  }
  return SetAttributes(modifiedTime) || Fail();
}

bool AtomicFileWriter::FlushForCommit() { return ::fsync(fd_.Get()) == 0 || Fail(); }

bool AtomicFileWriter::CheckWritten() {
  // Waits for what may still be under way and reports this file's own write errors; writes
  // nothing and empties no cache.
  return ::sync_file_range(fd_.Get(), 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER) == 0 ||
         Fail();
}

bool AtomicFileWriter::NameCommitted() {
  if (!(unnamed_ ? LinkUnnamed() : NameNamed())) return Fail();
  // The file is complete, flushed and named; a late close error changes nothing on the disk.
  fd_.Reset();
  return true;
}

bool AtomicFileWriter::Commit(std::int64_t modifiedTime) {
  return PrepareCommit(modifiedTime) && FlushForCommit() && NameCommitted();
}

void AtomicFileWriter::CommitTogether(std::span<CommitRequest> files) {
  struct FileSystem {
    dev_t device = 0;
    int descriptor = -1;  // of one of its files
    int files = 0;
    bool flushed = false;  // every file's data and allocation are on the disk
  };
  constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
  std::vector<FileSystem> fileSystems;
  std::vector<std::pair<CommitRequest*, std::size_t>> prepared;  // with its file system
  for (CommitRequest& file : files) {
    file.committed = false;
    if (!file.writer->PrepareCommit(file.modifiedTime)) continue;
    const int fd = file.writer->Descriptor();
    struct stat info {};
    std::size_t fileSystem = kUnknown;
    if (::fstat(fd, &info) == 0) {
      const auto known = std::find_if(fileSystems.begin(), fileSystems.end(),
                                      [&](const FileSystem& f) { return f.device == info.st_dev; });
      fileSystem = static_cast<std::size_t>(known - fileSystems.begin());
      if (known == fileSystems.end())
        fileSystems.push_back({info.st_dev, fd, 1, false});
      else
        ++known->files;
    }
    prepared.push_back({&file, fileSystem});
  }
  // One flush writes every file's data and allocation, commits the journal and empties the
  // disk's cache once for all of them. It reports any write error of the file system, not
  // whose; each file then asks for its own without flushing again, and on an error every
  // file is flushed on its own.
  for (FileSystem& fileSystem : fileSystems)
    fileSystem.flushed = fileSystem.files > 1 && SyncfsFlushesEverything(fileSystem.descriptor) &&
                         ::syncfs(fileSystem.descriptor) == 0;
  for (const auto& [file, fileSystem] : prepared) {
    const bool flushed = fileSystem != kUnknown && fileSystems[fileSystem].flushed;
    file->committed = (flushed ? file->writer->CheckWritten() : file->writer->FlushForCommit()) &&
                      file->writer->NameCommitted();
  }
}

void AtomicFileWriter::Discard() {
  fd_.Reset();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

}  // namespace fileio
