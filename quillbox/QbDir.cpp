#include "QbDir.h"

#include "QbFile.h"

#include <sys/stat.h>

CQbDir::CQbDir() = default;
CQbDir::CQbDir(const CQbDir&) = default;
CQbDir& CQbDir::operator=(const CQbDir&) = default;
CQbDir::~CQbDir() = default;

bool CQbDir::IsDirectory(const char* path) {
  if (!CQbFile::FileExists(path)) return false;
  struct stat info {};
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool CQbDir::DirectoryExists(const char* path) { return IsDirectory(path); }
