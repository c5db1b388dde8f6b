#include "CameraLocation.h"

#include "cdsdk/cdsdk.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileScheme = "file://";
constexpr std::string_view kGPhotoScheme = "gphoto2://";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Undoes a URI's %XX escapes; nothing when one is malformed or gives a NUL byte.
std::optional<std::string> Unescape(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      plain += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    plain += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return plain;
}

/// `path` absolute, without links where it exists and without "." and ".." parts.
std::string CanonicalFolder(const std::string& path) {
  if (path.empty()) return "";
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string folder = resolved;
    std::free(resolved);
    return folder;
  }
  std::error_code error;
  fs::path folder = fs::absolute(path, error).lexically_normal();
  if (error) return "";
  std::string text = folder.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

/// How deep `folder` lies at or below `root`: root's length + 1, or 0 when outside it.
std::size_t Below(const std::string& folder, const std::string& root) {
  if (root.empty()) return 0;
  if (root == "/") return 1;
  if (folder.compare(0, root.size(), root) != 0) return 0;
  return folder.size() == root.size() || folder[root.size()] == '/' ? root.size() + 1 : 0;
}

/// A decimal number of at most three digits, as USB bus and device numbers are written.
bool ParseNumber(std::string_view text, int& number) {
  if (text.empty() || text.size() > 3) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

/// "usb:BUS,DEV", as libgphoto2 names a USB port.
bool ParseUsbPort(std::string_view port, int& bus, int& device) {
  if (!port.starts_with("usb:")) return false;
  port.remove_prefix(4);
  const std::size_t comma = port.find(',');
  return comma != std::string_view::npos && ParseNumber(port.substr(0, comma), bus) &&
         ParseNumber(port.substr(comma + 1), device);
}

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

/// A sysfs text as udev writes it into a device id: white space at the ends dropped, each
/// run inside made one '_', and any other byte that is not a letter, a digit, one of
/// "#+-.:=@_" or part of a multi-byte character made '_'.
std::string UdevIdPart(const std::string& text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string part;
  bool pendingSpace = false;
  for (const char c : text) {
    if (space(c)) {
      pendingSpace = !part.empty();
      continue;
    }
    if (pendingSpace) part += '_';
    pendingSpace = false;
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      std::string_view("#+-.:=@_").find(c) != std::string_view::npos ||
                      byte >= 0x80;
    part += kept ? c : '_';
  }
  return part;
}

/// The udev id (ID_SERIAL) of the USB device described by `device`: from udev's database
/// where udev runs, else made from the device's texts as udev makes it.
std::string UdevSerial(const fs::path& device, const std::string& udevData) {
  const std::string number = ReadLine(device / "dev");  // "189:3"
  if (!number.empty()) {
    std::ifstream database(fs::path(udevData) / ("c" + number));
    constexpr std::string_view kKey = "E:ID_SERIAL=";
    for (std::string line; std::getline(database, line);)
      if (line.starts_with(kKey)) return line.substr(kKey.size());
  }
  std::string vendor = UdevIdPart(ReadLine(device / "manufacturer"));
  if (vendor.empty()) vendor = ReadLine(device / "idVendor");
  std::string model = UdevIdPart(ReadLine(device / "product"));
  if (model.empty()) model = ReadLine(device / "idProduct");
  std::string serial = vendor + "_" + model;
  if (const std::string number = UdevIdPart(ReadLine(device / "serial")); !number.empty())
    serial += "_" + number;
  return serial;
}

/// Finds the connected USB device whose udev id is `serial`.
bool FindUsbDevice(const std::string& serial, const UsbDeviceFolders& folders, int& bus,
                   int& device) {
  std::error_code error;
  for (fs::directory_iterator it(folders.devices, error), end; !error && it != end;
       it.increment(error)) {
    // Interfaces ("1-1:1.0") have no bus and device numbers; devices do.
    if (!ParseNumber(ReadLine(it->path() / "busnum"), bus) ||
        !ParseNumber(ReadLine(it->path() / "devnum"), device))
      continue;
    if (UdevSerial(it->path(), folders.udevData) == serial) return true;
  }
  return false;
}

/// The USB device of a gphoto2: URI's host.
bool ParseGPhotoHost(const std::string& host, const UsbDeviceFolders& folders, int& bus,
                     int& device) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return ParseUsbPort(std::string_view(host).substr(1, host.size() - 2), bus, device);
  if (FindUsbDevice(host, folders, bus, device)) return true;
  // A host that ends in the port's numbers ("..._usb_001_004") names the device by them.
  const std::size_t at = host.rfind("usb_");
  if (at == std::string::npos) return false;
  std::string port = "usb:" + host.substr(at + 4);
  const std::size_t separator = port.find('_');
  if (separator == std::string::npos) return false;
  port[separator] = ',';
  return ParseUsbPort(port, bus, device);
}

}  // namespace

CCameraLocation::CCameraLocation(std::string_view location, const UsbDeviceFolders& folders) {
  if (location.starts_with(kGPhotoScheme)) {
    location.remove_prefix(kGPhotoScheme.size());
    const std::optional<std::string> host = Unescape(location.substr(0, location.find('/')));
    if (host && !ParseGPhotoHost(*host, folders, m_usbBus, m_usbDevice)) {
      m_usbBus = -1;
      m_usbDevice = -1;
    }
    return;
  }
  if (location.starts_with(kFileScheme)) {
    location.remove_prefix(kFileScheme.size());
    // Only this computer's files: "file:///path" or "file://localhost/path".
    if (location.starts_with("localhost/")) location.remove_prefix(9);
    if (!location.starts_with('/')) return;
    const std::optional<std::string> path =
        Unescape(location.substr(0, location.find_first_of("?#")));
    if (path) m_folder = CanonicalFolder(*path);
    return;
  }
  // Any other scheme ("mtp://", "http://") names nothing; a path has none before a '/'.
  const std::size_t colon = location.find("://");
  if (colon != std::string_view::npos && location.find('/') > colon) return;
  m_folder = CanonicalFolder(std::string(location));
}

std::size_t CCameraLocation::Closeness(std::string_view port) const {
  int bus = 0;
  int device = 0;
  if (m_usbBus >= 0 && ParseUsbPort(port, bus, device))
    return bus == m_usbBus && device == m_usbDevice ? 1 : 0;
  if (m_folder.empty()) return 0;
  // A card's mount point, a simulated camera's folder: the camera SDK knows its ports.
  std::array<char, 4096> folder{};
  if (CDGetPortFolder(std::string(port).c_str(), folder.data(),
                      static_cast<std::uint32_t>(folder.size())) != CD_OK)
    return 0;
  return Below(m_folder, CanonicalFolder(folder.data()));
}
