#include "QbFilename.h"

#include <cstring>

namespace {
constexpr char kSeparator = '/';
}

CQbFilename::CQbFilename() = default;
CQbFilename::CQbFilename(const CQbFilename&) = default;
CQbFilename& CQbFilename::operator=(const CQbFilename&) = default;
CQbFilename::~CQbFilename() = default;

bool CQbFilename::IncludeTrailingBackslash(char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  if (path[length - 1] != kSeparator) {
    path[length] = kSeparator;
    path[length + 1] = '\0';
  }
  return true;
}

bool CQbFilename::ExcludeTrailingBackslash(char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  if (path[length - 1] == kSeparator) path[length - 1] = '\0';
  return true;
}
