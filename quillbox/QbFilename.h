#pragma once

#include "QbExport.h"

/// Path-name operations on caller-owned 8-bit text buffers.
/// The separator this class adds is '/'.
class QB_API CQbFilename {
public:
  CQbFilename();
  CQbFilename(const CQbFilename& other);
  CQbFilename& operator=(const CQbFilename& other);
  virtual ~CQbFilename();

  /// Appends '/' unless the path already ends with one. The buffer must have room for one
  /// more character. False (buffer untouched) for a null or empty path, else true.
  static bool IncludeTrailingBackslash(char* path);
  /// Removes one trailing '/', if any. False for a null or empty path, else true.
  static bool ExcludeTrailingBackslash(char* path);
};
