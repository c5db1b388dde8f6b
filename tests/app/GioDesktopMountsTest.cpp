#include "GioDesktopMounts.h"

#include <gtest/gtest.h>

namespace {

// The real desktop's file system is not here (no gvfs): GIO lists no camera mount, and a
// camera is never reported released, so the busy message stays as it was.
TEST(GioDesktopMounts, WithoutTheDesktopsFileSystemThereIsNoCameraMountToEnd) {
  CGioDesktopMounts mounts;
  EXPECT_TRUE(mounts.CameraMountRoots().empty());
  EXPECT_FALSE(mounts.Unmount("gphoto2://[usb:001,004]/"));
  EXPECT_FALSE(mounts.ReleaseCamera("usb:001,004"));
}

}  // namespace
