#pragma once

#include <string>
#include <vector>

/// Names in a folder as the library enumerates them: "." and ".." first, then every other
/// name sorted byte by byte, so the order never depends on the file system. False when
/// the folder cannot be opened for reading. Internal to the library.
bool QbReadFolderEntries(const char* folder, std::vector<std::string>& names);
