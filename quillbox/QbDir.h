#pragma once

#include "QbExport.h"

/// Folder tests, and a navigator that moves the process's current directory through a
/// folder tree. The subfolders of a folder are its entries that are folders, other than
/// "." and "..", and not hidden (names beginning with '.'); siblings are in the library's
/// enumeration order (byte order of the names). Texts are compared without regard to case.
/// Not for use by two threads at once: the current directory is process-wide state.
class QB_API CQbDir {
public:
  CQbDir();
  CQbDir(const CQbDir& other);
  CQbDir& operator=(const CQbDir& other);
  virtual ~CQbDir();

  /// True when the path (1 to 259 characters, a trailing '/' allowed) names an existing
  /// folder; false for files, missing paths, null, empty or too long texts.
  static bool IsDirectory(const char* path);
  /// Same answer as IsDirectory.
  static bool DirectoryExists(const char* path);

  /// The current directory ending with '/', in a static buffer shared by the whole process
  /// and overwritten by every call (also by the navigator's own calls). Empty text when it
  /// does not fit 259 characters.
  static const char* GetDirectory();
  /// Makes path the current directory. True when the current directory afterwards is the
  /// one asked for (compared without regard to case, a trailing '/' optional), and for "."
  /// and ".." whenever the move succeeds. Any other relative path gives false, even after
  /// a move. False without moving for null, empty, texts of 260 characters or more, and
  /// 259 characters without a trailing '/'.
  static bool SetDirectory(const char* path);
  /// Moves up one level; false at the root "/" (or when the current directory cannot be
  /// read), nothing moved.
  static bool Parent();
  /// Moves into the first subfolder that can be entered; false, nothing moved, if none.
  static bool Child();
  /// Moves to the parent's first subfolder: Parent, then Child. False if either fails; a
  /// failed Child leaves the current directory at the parent.
  static bool First();
  /// Moves to the parent's last subfolder. True once a last subfolder is chosen, even if
  /// entering it fails (the current directory is then the parent). Otherwise false and
  /// back at the starting folder.
  static bool Last();
  /// Moves to the next sibling. True only when the next sibling was entered; otherwise
  /// (last sibling, starting folder not a subfolder of its parent, e.g. hidden, or entering
  /// failed) false and back at the starting folder.
  static bool Next();
  /// Moves to the previous sibling. True once a previous sibling is chosen, even if
  /// entering it fails (the current directory is then the parent). False and back at the
  /// starting folder for the first sibling.
  static bool Previous();
  /// Number of subfolders of the current directory; 0 if it cannot be read.
  static int GetSubDirectories();
  /// Creates one folder (the last level of path). False for null, empty or texts of 260
  /// characters or more, an existing path, or a missing parent.
  static bool CreateDirectoryA(const char* path);
};
