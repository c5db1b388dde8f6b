#pragma once

#include "QbExport.h"

/// Folder tests and navigation.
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
};
