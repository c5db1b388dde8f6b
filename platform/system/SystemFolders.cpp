/*
 * Writes system folder paths into a caller's buffer through CopyFolder, which adds a trailing '/'
 * when missing and copies only when the text and its terminator fit. The pictures folder comes
 * from the Qt part, loaded on the first call.
 */
#include "SystemFolders.h"

#include "QtPart.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace qbsys {
namespace {

unsigned CopyFolder(std::string folder, char* buffer, unsigned capacity) {
  // The slash is added even to an empty text, so an empty folder becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (buffer == nullptr) return 0;
  // The terminator needs a byte: "/tmp/" is 5 characters and needs a capacity of 6.
  if (folder.size() + 1 > capacity) {
    if (capacity > 0) buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return static_cast<unsigned>(folder.size());
}

}  // namespace

unsigned GetTempFolder(char* buffer, unsigned capacity) {
  const char* tmpdir = std::getenv("TMPDIR");
  return CopyFolder(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp/", buffer, capacity);
}

unsigned GetWindowsFolder(char* buffer, unsigned capacity) {
  return CopyFolder("/", buffer, capacity);
}

unsigned GetSystemFolder(char* buffer, unsigned capacity) {
  return CopyFolder("/usr/lib/", buffer, capacity);
}

unsigned GetPicturesFolder(char* buffer, unsigned capacity) {
  const QtPart* part = LoadQtPart();
  if (part == nullptr) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return CopyFolder(part->picturesFolder(), buffer, capacity);
}

}  // namespace qbsys
