#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fileio/FileIdentity.h"
#include "fileio/UniqueFd.h"

namespace fileio {

/// How Commit names the finished file.
enum class CommitMode {
  /// Under a name not taken yet: an existing file of that name is never replaced (Commit
  /// fails with EEXIST). The data goes to an unnamed file where the file system has them,
  /// so a process killed while writing leaves nothing at all.
  kNewName,
  /// Over the file of that name, which is replaced whole and keeps its permission bits and
  /// its access and modification times; made with the usual permissions when missing. A
  /// read-only file or anything but a regular file is not replaced.
  kReplace,
};

/// Writes a file so that it appears under its name only when complete and flushed to the
/// disk: the data goes to a temporary file in the same folder, which Commit flushes and
/// names. Without a successful Commit the final name is untouched. Named temporary files
/// are hidden, `<prefix><pid>-XXXXXX`; those that a killed process left behind are removed
/// the first time this process writes into their folder with the same prefix (only regular
/// files of this user whose writing process is gone). The folder itself is not flushed:
/// callers that name many files flush it once after the last.
class AtomicFileWriter {
public:
  /// `tempPrefix` starts the names of this writer's temporary files, e.g. ".cdsdk-".
  explicit AtomicFileWriter(std::string tempPrefix);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  /// Makes kReplace replace only this file: Create fails (ESTALE) when the name refers to
  /// another, and Commit fails (ESTALE), leaving the name as it is, when another program put
  /// another file under the name meanwhile. For a writer that replaces a file it read and
  /// keeps open (so its inode number cannot pass to another file meanwhile).
  void ReplaceOnly(FileIdentity file) { replaceOnly_ = file; }
  /// Creates the temporary file beside `finalPath`; false (reason in Error()) when that is
  /// impossible, or when kReplace finds a file it must not replace.
  bool Create(const std::string& finalPath, CommitMode mode);
  /// The temporary file, open for reading and writing; valid between Create and Commit.
  int Descriptor() const { return fd_.Get(); }
  /// Claims room for `bytes` on the disk, so a file that cannot fit fails before any data
  /// is written. False (ENOSPC or EDQUOT in Error()) only when the disk is full; a file
  /// system that cannot claim room is not a failure.
  bool Reserve(std::uint64_t bytes);
  /// Starts writing what has been written so far to the disk without waiting, so that
  /// Commit's flush finds little left to do.
  void StartWriteback();
  /// Gives the file its permissions and times (`modifiedTime`, seconds since 1970, when not
  /// 0; else those the mode keeps), flushes it and gives it the final name. False (reason
  /// in Error()) when any step fails; the temporary file is then gone.
  bool Commit(std::int64_t modifiedTime = 0);
  /// The errno of the last failure.
  int Error() const { return error_; }

  /// One file of a CommitTogether: its writer, between Create and Commit, and the
  /// modification time Commit would be given. `committed` tells the outcome.
  struct CommitRequest {
    AtomicFileWriter* writer = nullptr;
    std::int64_t modifiedTime = 0;
    bool committed = false;
  };
  /// Commits each file as its Commit would, with one flush of the file system for all the
  /// files on it instead of one each: every file gets its attributes, each file system that
  /// holds two or more of them is flushed once (syncfs, where that leaves every file as
  /// durable as its own flush would: ext4, XFS, Btrfs, F2FS), each file is checked for its
  /// own write errors (or flushed on its own where the flush cannot stand for it, or
  /// reported an error) and, only then, named. A name thus appears only on a complete file
  /// that is on the disk, whenever the power goes.
  static void CommitTogether(std::span<CommitRequest> files);

  /// Whether `name` in the folder open as `folderFd` is a temporary file a writer with
  /// `tempPrefix` left behind: named `<prefix><pid>-XXXXXX` for a process that no longer
  /// runs (or runs as another user, so cannot have written a file of this one), and a
  /// regular file of this user (a link is never one). A process that reused the pid and
  /// runs as this user keeps the file until it ends: whether it is the writer cannot be told.
  static bool IsLeftover(int folderFd, const char* name, std::string_view tempPrefix);

private:
  bool Fail();
  /// Commit's steps: attributes, flush, name; each false (and the file gone) on failure.
  bool PrepareCommit(std::int64_t modifiedTime);
  bool FlushForCommit();
  bool NameCommitted();
  /// In place of the flush, after a flush of the whole file system: the file's own errors.
  bool CheckWritten();
  bool CheckReplaced();
  bool CreateUnnamed(const std::string& folder);
  bool CreateNamed(const std::string& folder);
  bool SetAttributes(std::int64_t modifiedTime);
  bool LinkUnnamed();
  bool NameNamed();
  bool ReplaceOnlyItsFile();
  void Discard();

  std::string tempPrefix_;
  UniqueFd fd_;
  CommitMode mode_ = CommitMode::kNewName;
  bool unnamed_ = false;
  int error_ = 0;
  mode_t permissions_ = 0;
  bool keepTimes_ = false;
  timespec keptTimes_[2] = {};
  std::string finalPath_;
  std::string tempPath_;
  std::optional<FileIdentity> replaceOnly_;
};

}  // namespace fileio
