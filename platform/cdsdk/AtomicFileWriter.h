#pragma once

#include <cstdint>
#include <string>

namespace cdsdk {

/// Writes a file so that it appears under its name only when complete: the data goes to an
/// unnamed file in the same folder (or, where the file system has none, a hidden temporary
/// file named `.cdsdk-<pid>-XXXXXX`), which Commit flushes to the disk and links under the
/// final name. An existing file of the final name is never replaced. Without a successful
/// Commit nothing appears under the final name. Hidden temporary files that a killed process
/// left behind are removed the first time this process writes into their folder.
class AtomicFileWriter {
public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  /// Creates the temporary file beside `finalPath`; false (reason in Error()) when that is
  /// impossible.
  bool Create(const std::string& finalPath);
  /// The temporary file, open for writing; valid between Create and Commit.
  int Descriptor() const { return fd_; }
  /// Starts writing what has been written so far to the disk without waiting, so that
  /// Commit's flush finds little left to do.
  void StartWriteback();
  /// Gives the file the usual permissions and, when `modifiedTime` (seconds since 1970) is
  /// not 0, that time; flushes it and gives it the final name. False (reason in Error())
  /// when any step fails, the final name included (EEXIST when it is taken).
  bool Commit(std::int64_t modifiedTime);
  /// The errno of the last failure.
  int Error() const { return error_; }

private:
  bool Fail();
  bool LinkUnnamed();
  bool RenameNamed();
  void Discard();

  int fd_ = -1;
  bool unnamed_ = false;
  int error_ = 0;
  std::string finalPath_;
  std::string tempPath_;
};

}  // namespace cdsdk
