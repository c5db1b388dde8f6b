/*
 * Reads a folder with opendir and readdir and leaves out the "." and ".." entries the system
 * reports. The remaining names are sorted and "." and ".." are put back at the front, so they lead
 * in a fixed order.
 */
#include "QbFolderEntries.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

bool QbReadFolderEntries(const char* folder, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(folder);
  if (dir == nullptr) return false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // std::string compares as unsigned bytes.
  std::sort(names.begin(), names.end());
  // Put back after sorting so that they always come first, even if the system did not report them.
  names.insert(names.begin(), {".", ".."});
  return true;
}
