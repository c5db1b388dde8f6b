/*
 * Checks whether a path has a usable length, exists, or names a folder, each check resting on the
 * one before; stat follows symbolic links.
 */
#include "QbPathQuery.h"

#include "QbExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

bool QbIsValidPath(const char* path) {
  return path != nullptr && path[0] != '\0' && strnlen(path, QB_MAX_PATH) < QB_MAX_PATH;
}

bool QbPathExists(const char* path) { return QbIsValidPath(path) && access(path, F_OK) == 0; }

bool QbPathIsFolder(const char* path) {
  struct stat info {};
  return QbPathExists(path) && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}
