#include "QbFile.h"

#include <cstring>
#include <unistd.h>

CQbFile::CQbFile() = default;
CQbFile::CQbFile(const CQbFile&) = default;
CQbFile& CQbFile::operator=(const CQbFile&) = default;
CQbFile::~CQbFile() = default;

bool CQbFile::FileExists(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  if (std::strlen(path) >= QB_MAX_PATH) return false;
  return access(path, F_OK) == 0;
}

bool CQbFile::IsFilePresent(const char* path) { return FileExists(path); }
