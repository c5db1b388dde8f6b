#pragma once

// Path questions that the file and folder classes both answer, kept below both so neither
// needs the other. Internal to the library.

/// True for a path of 1 to QB_MAX_PATH - 1 characters; null counts as empty.
bool QbIsValidPath(const char* path);
/// True when the path is valid and names an existing file or folder. No access right is
/// tested.
bool QbPathExists(const char* path);
/// True when the path is valid and names an existing folder, or a symbolic link to one.
bool QbPathIsFolder(const char* path);
