#pragma once

#include "QbExport.h"

/// File operations. The existence tests are static and keep no state.
class QB_API CQbFile {
public:
  CQbFile();
  CQbFile(const CQbFile& other);
  CQbFile& operator=(const CQbFile& other);
  virtual ~CQbFile();

  /// True when the path (1 to 259 characters) names an existing file or folder.
  /// No access right is tested.
  static bool FileExists(const char* path);
  /// Same answer as FileExists.
  static bool IsFilePresent(const char* path);
};
