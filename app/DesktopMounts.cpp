#include "DesktopMounts.h"

#include "CameraLocation.h"

bool CDesktopMounts::ReleaseCamera(const std::string& port) {
  bool found = false;
  bool released = true;
  // A camera with several cards has a mount for each.
  for (const std::string& root : CameraMountRoots()) {
    if (CCameraLocation(root).Closeness(port) == 0) continue;
    found = true;
    released = Unmount(root) && released;
  }
  return found && released;
}
