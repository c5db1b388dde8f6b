#pragma once

namespace qbsys {

// Each writes its folder, ending with '/', into the caller's buffer and returns the length
// written (terminator not counted). When the text does not fit capacity bytes, the buffer
// is made empty (if it has room for that) and the result is 0.

/// The folder for temporary files: $TMPDIR when set and not empty, else /tmp/.
unsigned GetTempFolder(char* buffer, unsigned capacity);
/// The system's root folder, "/", where Windows programs expect their Windows folder.
unsigned GetWindowsFolder(char* buffer, unsigned capacity);
/// The folder of the system's shared libraries, "/usr/lib/".
unsigned GetSystemFolder(char* buffer, unsigned capacity);
/// The user's pictures folder: XDG_PICTURES_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, else
/// ~/Pictures, as Qt finds it (through the system's Qt part: 0 and an empty buffer when
/// that is missing). It may not exist.
unsigned GetPicturesFolder(char* buffer, unsigned capacity);

}  // namespace qbsys
