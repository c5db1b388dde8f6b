/*
 * Tests that DeviceChangeWatch's Generation value moves when a fake USB device folder gains, loses
 * or renumbers a device, holds still when nothing changed, and stays constant when the watched
 * paths do not exist.
 */
#include "TempDir.h"
#include "cdsdk/DeviceChangeWatch.h"

#include <gtest/gtest.h>

namespace {

/// A fake /sys/bus/usb/devices: one folder per device with its device number.
class FakeUsbDevices {
public:
  void Plug(const std::string& name, int devnum) {
    // Plugging a name that is already there rewrites its devnum file, which is how the renumbered
    // case is made.
    root_.write(name + "/devnum", std::to_string(devnum) + "\n");
  }
  void Unplug(const std::string& name) { std::filesystem::remove_all(root_ / name); }
  std::string Path() const { return root_.path().string(); }

private:
  TempDir root_;
};

TEST(DeviceChangeWatch, SeesDevicesAddedRemovedAndRenumbered) {
  FakeUsbDevices usb;
  usb.Plug("1-1", 2);
  usb.Plug("usb1", 1);
  cdsdk::DeviceChangeWatch watch(usb.Path());
  std::uint64_t last = watch.Generation();
  EXPECT_EQ(watch.Generation(), last) << "nothing changed";

  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"added", [&] { usb.Plug("1-2", 3); }},
      {"removed", [&] { usb.Unplug("1-2"); }},
      {"replugged with a new number", [&] { usb.Plug("1-1", 4); }},
  };
  for (const auto& test : cases) {
    test.change();
    const std::uint64_t now = watch.Generation();
    EXPECT_NE(now, last) << test.what;
    // A second read with no change in between must return the same value, so reading does not
    // itself bump the generation.
    EXPECT_EQ(watch.Generation(), now) << test.what << ", then nothing";
    last = now;
  }
}

TEST(DeviceChangeWatch, MissingFoldersMeanNoDevicesAndNoChanges) {
  cdsdk::DeviceChangeWatch watch("/nonexistent/usb", "/nonexistent/mountinfo");
  const std::uint64_t first = watch.Generation();
  EXPECT_EQ(watch.Generation(), first);
}

}  // namespace
