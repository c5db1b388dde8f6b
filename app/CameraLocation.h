#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Where the system describes USB devices; tests point these at a tree of their own.
struct UsbDeviceFolders {
  std::string devices = "/sys/bus/usb/devices";
  std::string udevData = "/run/udev/data";
};

/// Where the desktop says a camera or a memory card is, as it gives it to the program it
/// starts for new media: a folder (a path or a file: URI of the card's mount point or of a
/// folder on it) or a camera of the desktop's gphoto2 file system (a gphoto2: URI, which
/// names the USB device either as "[usb:BUS,DEV]" or by the device's udev id, ID_SERIAL).
/// Tells how closely that names each of the camera SDK's ports: "usb:BUS,DEV" of a camera,
/// and the ports the SDK says are a folder (a card's mount point, a simulated camera's).
class CCameraLocation {
public:
  /// Reads `location`. A relative path is taken from the working folder; any other URI
  /// scheme, or a gphoto2: URI whose device is not connected, names nothing.
  explicit CCameraLocation(std::string_view location, const UsbDeviceFolders& folders = {});

  /// How closely the location names the SDK's `port`: 0 not at all; a larger number a
  /// closer match, so that of nested mount points the deepest one wins.
  std::size_t Closeness(std::string_view port) const;

  /// The folder a path or file: URI names, made absolute and free of links; else "".
  const std::string& Folder() const { return m_folder; }

private:
  std::string m_folder;
  int m_usbBus = -1;
  int m_usbDevice = -1;
};
