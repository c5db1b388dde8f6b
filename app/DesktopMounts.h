#pragma once

#include <string>
#include <vector>

/// The desktop's virtual file system as far as it holds cameras. On GNOME-like desktops it
/// mounts a PTP camera as soon as the camera is plugged in (a gphoto2 mount), and the
/// camera is then busy for every other program until that mount ends.
class CDesktopMounts {
public:
  virtual ~CDesktopMounts() = default;

  /// The roots (gphoto2: URIs) of the desktop's camera mounts now.
  virtual std::vector<std::string> CameraMountRoots() = 0;
  /// Ends the mount whose root is `root` and waits for that, for a bounded time. True once
  /// it has ended.
  virtual bool Unmount(const std::string& root) = 0;

  /// Ends every camera mount of the camera at the camera SDK's `port`. True when there was
  /// at least one and all of them ended, so the camera may be free now.
  bool ReleaseCamera(const std::string& port);
};
