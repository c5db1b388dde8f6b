/*
 * Open picks the permission bits and creates a uniquely named temporary in the target's folder, so
 * the final rename stays within one file system; Commit flushes, closes and renames, and Discard
 * closes and unlinks whatever temporary remains.
 */
#include "ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

CReplacingFile::CReplacingFile(std::string target) : target_(std::move(target)) {}

CReplacingFile::~CReplacingFile() { Discard(); }

bool CReplacingFile::Open() {
  Discard();
  if (target_.empty()) return false;
  mode_t mode = 0;
  struct stat existing {};
  if (stat(target_.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0) return false;
    mode = existing.st_mode & 07777;
  } else {
    // The umask can only be read by setting it, so it is set to 0 and restored at once; a new file
    // then gets 0666 less the umask.
    mode = umask(0);
    umask(mode);
    mode = 0666 & ~mode;
  }
  const std::size_t slash = target_.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string name = folder + ".qbimage-XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  temporary_ = std::move(name);
  // mkostemp creates the file with mode 0600, so the chosen bits are applied explicitly.
  if (fchmod(fd_, mode) != 0) {
    Discard();
    return false;
  }
  return true;
}

bool CReplacingFile::Commit() {
  if (fd_ < 0) return false;
  const bool flushed = fsync(fd_) == 0;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!flushed || !closed || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  // Cleared so the destructor's Discard does not unlink the file now under the target's name.
  temporary_.clear();
  return true;
}

void CReplacingFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}
