#pragma once

#include <string>

/// Writes a file under a temporary name in the target's folder and renames it over the
/// target only when it is complete and flushed to the disk, so the target is either left as
/// it was or replaced whole. The new file takes the permission bits of the file it replaces.
/// Destroying an uncommitted object removes the temporary file.
class CReplacingFile {
public:
  explicit CReplacingFile(std::string target);
  ~CReplacingFile();
  CReplacingFile(const CReplacingFile&) = delete;
  CReplacingFile& operator=(const CReplacingFile&) = delete;

  /// Creates the temporary file. False when it cannot be created, or when the target exists
  /// but is not a regular file or has no write permission bit (a read-only file is not
  /// replaced).
  bool Open();
  /// The temporary file's descriptor for writing; -1 before Open.
  int Descriptor() const { return fd_; }
  /// Flushes the temporary file to the disk, closes it and renames it over the target.
  /// False on any failure; the target is then untouched and the temporary file gone.
  bool Commit();

private:
  void Discard();

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};
