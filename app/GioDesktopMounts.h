#pragma once

#include "DesktopMounts.h"

/// The desktop's camera mounts through GIO: its volume monitor lists the mounts of the
/// desktop's virtual file system (gvfs) and ends them as the file manager's eject button
/// does. Without gvfs there are none. Each call runs GIO's work in a main context of its own
/// and returns when it is done, so it needs no running GLib loop and leaves the window's
/// alone (the window does not answer meanwhile).
class CGioDesktopMounts final : public CDesktopMounts {
public:
  std::vector<std::string> CameraMountRoots() override;
  /// Waits at most ten seconds; a mount that takes longer is asked to stop and counts as
  /// not ended.
  bool Unmount(const std::string& root) override;
};
