#pragma once

#include <string>

namespace cdsdk {

/// Writes a file so that it appears under its name only when complete: the data goes to a
/// temporary file in the same folder, which Commit flushes to the disk and renames over the
/// final name. Without a successful Commit the temporary file is removed and a file that
/// already had the final name is left as it was.
class AtomicFileWriter {
public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  /// Creates the temporary file beside `finalPath`; false when that is impossible.
  bool Create(const std::string& finalPath);
  /// The temporary file, open for writing; valid between Create and Commit.
  int Descriptor() const { return fd_; }
  /// Starts writing what has been written so far to the disk without waiting, so that
  /// Commit's flush finds little left to do.
  void StartWriteback();
  /// Gives the file the usual permissions, flushes it and renames it to the final name.
  bool Commit();

private:
  void Discard();

  int fd_ = -1;
  std::string finalPath_;
  std::string tempPath_;
};

}  // namespace cdsdk
