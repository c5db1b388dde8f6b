#pragma once

#include "QbExport.h"

/// Path-name operations. The separator this class adds is '/'.
///
/// A path is taken apart into four parts, left to right: the drive (the first two
/// characters when the second one is ':'), the directory (up to and including the last '\'
/// or '/'), the title (the rest up to its last '.') and the extension (from that '.' on).
/// A '.' inside the directory never starts an extension.
///
/// Every Get/Set operation returns its own static result buffer, shared by the whole
/// process and valid until the next call of the same operation. A declined call returns the
/// buffer unchanged, with the previous result: a null or empty argument, a path of 260
/// characters or more, a part it uses of more than 255 characters, or a result that would
/// not fit the buffer (results are never cut).
class QB_API CQbFilename {
public:
  CQbFilename();
  CQbFilename(const CQbFilename& other);
  CQbFilename& operator=(const CQbFilename& other);
  virtual ~CQbFilename();

  /// Drive and directory, ending with a separator ("/a/b.jpg" gives "/a/"); empty when the
  /// path has neither.
  static const char* GetFileDirectory(const char* path);
  /// The extension with its dot (".jpg"); empty when there is none.
  static const char* GetFileExtension(const char* path);
  /// Title and extension ("b.jpg").
  static const char* GetFileName(const char* path);
  /// The title ("b").
  static const char* GetFileTitle(const char* path);

  /// directory (a '/' added unless it ends with a separator), then the name of path; the
  /// drive and directory of path are dropped.
  static const char* SetFileDirectory(const char* path, const char* directory);
  /// path with another extension; the dot may be given or left out.
  static const char* SetFileExtension(const char* path, const char* extension);
  /// Drive and directory of path (a '/' added where missing), then name.
  static const char* SetFileName(const char* path, const char* name);
  /// path with another title, keeping drive, directory and extension.
  static const char* SetFileTitle(const char* path, const char* title);

  /// The long form of the path. There are no short names here, so it is the path itself;
  /// null gives the empty text, a path of 260 characters or more is declined.
  static const char* GetLongPath(const char* path);

  /// Appends '/' unless the path already ends with one. The buffer must have room for one
  /// more character. False (buffer untouched) for a null or empty path, else true.
  static bool IncludeTrailingBackslash(char* path);
  /// Removes one trailing '/', if any. False for a null or empty path, else true.
  static bool ExcludeTrailingBackslash(char* path);
};
