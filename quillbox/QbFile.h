#pragma once

#include "QbExport.h"

/// One open file to which printf-style text is appended, and static operations on whole
/// files. Paths have 1 to 259 characters; a null path counts as empty, and an operation given
/// any other path fails. The read-only attribute is a file mode without any write bit.
///
/// A copy of an object never shares its open file: copies and assignments give a closed
/// object (an assignment closes the target's own file first).
class QB_API CQbFile {
public:
  /// No file open.
  CQbFile();
  /// Opens path as Open does; whether that worked shows in later calls only.
  CQbFile(const char* path);
  CQbFile(const CQbFile& other);
  CQbFile& operator=(const CQbFile& other);
  /// Closes the file, as Close does.
  virtual ~CQbFile();

  /// Opens path for appending, creating it (readable and writable) when missing. A
  /// read-only file loses its read-only attribute while it is open and gets it back on Close
  /// (also when the open itself fails). A file already open is closed first. Lines are
  /// stored as written (no line-end translation). False for an invalid path or a failed open.
  bool Open(const char* path);
  /// Closes the file, restoring the read-only attribute Open removed. False when none is open.
  bool Close();
  /// Leaves the open file empty and open again (re-created read-only if it was read-only
  /// before Open). False when none is open or a step fails; the object is then closed.
  bool Clear();
  /// Writes the file's buffered data through to the disk. False when none is open.
  bool Flush();
  /// Appends the printf-style text (at most 65535 characters; longer texts write nothing)
  /// at the end of the file. No line end is added. False when no file is open, the text is
  /// too long, or not all of it could be written.
  bool Write(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  /// Creates path empty, or truncates an existing file; a new file is made read-only when
  /// readOnly is true. False for an existing read-only file.
  static bool Create(const char* path, bool readOnly);
  /// Removes the read-only attribute (ignoring failure) and deletes the file.
  static bool Delete(const char* path);
  /// Moves a file or folder to newPath; fails when newPath exists already.
  static bool Rename(const char* path, const char* newPath);
  /// True when the path (1 to 259 characters) names an existing file or folder.
  /// No access right is tested.
  static bool FileExists(const char* path);
  /// Same answer as FileExists.
  static bool IsFilePresent(const char* path);
  /// Same answer as CQbDir::IsDirectory.
  static bool IsDirectory(const char* path);
  /// True when the file exists and has no write bit in its mode.
  static bool IsFileReadOnly(const char* path);
  /// Sets (removes every write bit) or removes (adds the owner's write bit to a file that
  /// has none) the read-only attribute; the other mode bits stay. True on success.
  static bool SetReadOnly(const char* path, bool readOnly);
  /// Size in bytes, or -1 when the path is invalid or cannot be queried.
  static double GetFileSize(const char* path);
  /// The drive letter of the file's volume; there are no drive letters here, so always the
  /// empty text (a static buffer).
  static const char* GetFileDriveLetter(const char* path);
  /// The whole file as text (up to its first NUL byte), kept in a static string valid until
  /// the next call. When the file is missing or cannot be read, the content of the last file
  /// read successfully (at first the empty text).
  static const char* GetFileContent(const char* path);
  /// True when name exists in one of the folders of the PATH variable (':'-separated;
  /// empty and one-character elements are skipped). False for a null or empty name.
  static bool IsFileInPath(const char* name);

private:
  int m_descriptor;
  bool m_restoreReadOnly;
  char m_path[QB_MAX_PATH];
};
