#pragma once

#include "CameraSession.h"
#include "CommandOptions.h"
#include "GioDesktopMounts.h"

#include <cstdio>

/// The command line's import without a window: `--list` and `--transfer` over the camera
/// session, as the window's Transfer (and, with --erase-copied, a verified erase) use it.
/// Reads the stored settings and never writes them.
class CCommandLineImport {
public:
  /// The exit statuses.
  enum Status {
    kAllInFolder = 0,  ///< every item is in the folder (copied or already there)
    kSomeNotCopied = 1,
    kUsage = 2,  ///< wrong usage, or several cameras and no --camera
    kNoCamera = 3,
    kFolderUnusable = 4,
    kStopped = 130,  ///< SIGINT or SIGTERM
  };

  /// Writes results to `out` and problems to `err`; `out` is a terminal or not as told.
  CCommandLineImport(std::FILE* out, std::FILE* err, bool outIsTerminal);
  /// Leaves the camera SDK finished.
  ~CCommandLineImport();
  CCommandLineImport(const CCommandLineImport&) = delete;
  CCommandLineImport& operator=(const CCommandLineImport&) = delete;

  /// Runs --list or --transfer (options as ParseCommandLine read them); the exit status.
  int Run(const CommandOptions& options);

private:
  int List();
  int Transfer(const CommandOptions& options);
  /// Lists the cameras; false (said on standard error) when there is none.
  bool Connect();

  std::FILE* m_out;
  std::FILE* m_err;
  bool m_outIsTerminal;
  CGioDesktopMounts m_mounts;
  CCameraSession m_session;
};
