#include "GPhotoBackend.h"

#include "GPhotoCamera.h"
#include "MountedCardCamera.h"

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-port-result.h>
#include <gphoto2/gphoto2-result.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace cdsdk {
namespace {

constexpr std::string_view kDiskPrefix = "disk:";

/// The list of every model libgphoto2 supports. Loading it costs a lot of time and memory
/// (every camera library is loaded, with what they link), and the SDK is started and finished
/// on every poll, so it is loaded once per process, and only once a USB device is there that
/// may be a camera: cards need none of it.
CameraAbilitiesList* SupportedModels(GPContext* context) {
  static CameraAbilitiesList* const models = [context] {
    CameraAbilitiesList* list = nullptr;
    gp_abilities_list_new(&list);
    gp_abilities_list_load(list, context);
    return list;
  }();
  return models;
}

/// Undoes the octal escapes (\040 for a space) of /proc's mount tables.
std::string UnescapeMountField(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        text += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

/// The device a folder is mounted from, per the mount table; empty when not a mount point.
std::string MountSource(const std::string& mountTable, const std::string& folder) {
  std::ifstream table(mountTable);
  std::string line;
  std::string source;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mountPoint, field;
    fields >> id >> parent >> numbers >> root >> mountPoint;
    if (UnescapeMountField(mountPoint) != folder) continue;
    while (fields >> field && field != "-") {
    }
    std::string type;
    fields >> type >> source;  // the last mount on a folder is the one seen
  }
  return source;
}

/// The name of the link in a udev folder of /dev/disk ("by-label", "by-uuid") that leads to
/// the device a card is mounted from, with udev's "\x20" turned back into spaces; "" when
/// there is none (the card is mounted from no device, or udev does not run).
std::string DiskLinkName(const std::string& mountTable, const std::string& folder,
                         const char* links) {
  namespace fs = std::filesystem;
  const std::string source = MountSource(mountTable, folder);
  if (source.empty() || source.front() != '/') return {};
  std::error_code error;
  const fs::path device = fs::canonical(source, error);
  if (error) return {};
  for (fs::directory_iterator it(fs::path("/dev/disk") / links, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code linkError;
    if (fs::canonical(it->path(), linkError) != device || linkError) continue;
    const std::string escaped = it->path().filename().string();
    std::string name;
    for (std::size_t at = 0; at < escaped.size(); ++at) {
      const bool space = escaped.compare(at, 4, "\\x20") == 0;
      name += space ? ' ' : escaped[at];
      if (space) at += 3;
    }
    return name;
  }
  return {};
}

/// A name a person recognises for a mounted card: its volume label where the system knows
/// one, else the folder it is mounted on.
std::string CardName(const std::string& mountTable, const std::string& folder) {
  if (std::string label = DiskLinkName(mountTable, folder, "by-label"); !label.empty())
    return label;
  const std::string name = std::filesystem::path(folder).filename().string();
  return name.empty() ? "Memory card" : name;
}

GPhotoBackend::OpenFailure FailureOf(int result, const std::string& port) {
  if (result == GP_ERROR_IO_USB_CLAIM || result == GP_ERROR_CAMERA_BUSY)
    return GPhotoBackend::OpenFailure::kBusy;
  if (result == GP_ERROR_IO_USB_FIND || result == GP_ERROR_MODEL_NOT_FOUND)
    return GPhotoBackend::OpenFailure::kGone;
  if (result == GP_ERROR_IO && port.rfind("usb:", 0) == 0) {
    // The USB port driver says only "I/O error" when the device node is not ours to open.
    int bus = 0, device = 0;
    if (std::sscanf(port.c_str(), "usb:%d,%d", &bus, &device) == 2) {
      char node[64];
      std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, device);
      if (::access(node, R_OK | W_OK) != 0 && errno == EACCES)
        return GPhotoBackend::OpenFailure::kNoPermission;
    }
  }
  return GPhotoBackend::OpenFailure::kRefused;
}

/// Whether a port of the list is a USB device that may be a camera; the port drivers list a
/// bare "usb:" whether or not any device is plugged in.
bool IsUsbDevicePort(GPPortType type, const std::string& path) {
  return (type == GP_PORT_USB || type == GP_PORT_USB_DISK_DIRECT || type == GP_PORT_USB_SCSI) &&
         !path.empty() && path.back() != ':';
}

/// A mounted file system is a card when it holds the folder cameras write into.
bool HoldsCameraFolder(const std::string& folder) {
  struct stat info {};
  return ::stat((folder + "/DCIM").c_str(), &info) == 0 ||
         ::stat((folder + "/dcim").c_str(), &info) == 0;
}

}  // namespace

GPhotoBackend::GPhotoBackend(GPhotoBackendOptions options)
    : options_(std::move(options)),
      context_(gp_context_new()),
      watch_(options_.usbDevices, options_.mountTable) {}

GPhotoBackend::~GPhotoBackend() { gp_context_unref(context_); }

std::uint64_t GPhotoBackend::DeviceGeneration() { return watch_.Generation(); }

std::optional<std::string> GPhotoBackend::PortFolder(const std::string& port) {
  if (port.rfind(kDiskPrefix, 0) != 0) return std::nullopt;
  return port.substr(kDiskPrefix.size());
}

std::vector<DeviceDescription> GPhotoBackend::Devices() {
  const std::uint64_t generation = watch_.Generation();
  if (generation != detectedGeneration_) {
    Detect();
    detectedGeneration_ = generation;
  }
  std::vector<DeviceDescription> devices;
  devices.reserve(detected_.size());
  for (const Detected& camera : detected_) devices.push_back({camera.name, camera.port});
  return devices;
}

void GPhotoBackend::Detect() {
  ++detections_;
  detected_.clear();
  GPPortInfoList* ports = nullptr;
  gp_port_info_list_new(&ports);
  // Each camera with the place of its port in the list, the order detection keeps.
  std::vector<std::pair<int, Detected>> found;
  const int portCount = gp_port_info_list_load(ports) >= GP_OK ? gp_port_info_list_count(ports) : 0;
  bool usbDevices = false;
  for (int i = 0; i < portCount; ++i) {
    GPPortInfo info{};
    char* path = nullptr;
    GPPortType type = GP_PORT_NONE;
    if (gp_port_info_list_get_info(ports, i, &info) < GP_OK ||
        gp_port_info_get_path(info, &path) < GP_OK || gp_port_info_get_type(info, &type) < GP_OK ||
        path == nullptr)
      continue;
    const std::string port = path;
    usbDevices = usbDevices || IsUsbDevicePort(type, port);
    if (type != GP_PORT_DISK || port.rfind(kDiskPrefix, 0) != 0) continue;
    // Mounted cards are served through their own file system; no camera library is needed.
    const std::string folder = port.substr(kDiskPrefix.size());
    struct stat folderInfo {};
    if (!HoldsCameraFolder(folder) || ::stat(folder.c_str(), &folderInfo) != 0) continue;
    found.push_back({i, {{}, port, CardName(options_.mountTable, folder), folderInfo.st_dev}});
  }
  CameraList* cameras = nullptr;
  gp_list_new(&cameras);
  if (usbDevices &&
      gp_abilities_list_detect(SupportedModels(context_), ports, cameras, context_) >= GP_OK) {
    const int count = gp_list_count(cameras);
    for (int i = 0; i < count; ++i) {
      const char* model = nullptr;
      const char* port = nullptr;
      if (gp_list_get_name(cameras, i, &model) != GP_OK ||
          gp_list_get_value(cameras, i, &port) != GP_OK || model == nullptr || port == nullptr ||
          std::string_view(port).starts_with(kDiskPrefix))
        continue;
      found.push_back({gp_port_info_list_lookup_path(ports, port), {model, port, model, 0}});
    }
  }
  gp_list_free(cameras);
  gp_port_info_list_free(ports);
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, int> seen;
  for (auto& [place, camera] : found) {
    // Two cameras of one name are told apart by a number after the second.
    const int copies = ++seen[camera.name];
    if (copies > 1) camera.name.append(" (").append(std::to_string(copies)).append(")");
    detected_.push_back(std::move(camera));
  }
}

std::unique_ptr<CameraDevice> GPhotoBackend::Open(const std::string& port, OpenFailure& failure) {
  failure = OpenFailure::kGone;
  const Detected* camera = nullptr;
  for (const Detected& candidate : detected_)
    if (candidate.port == port) camera = &candidate;
  if (camera == nullptr) return nullptr;
  if (port.rfind(kDiskPrefix, 0) == 0) {
    const std::string folder = port.substr(kDiskPrefix.size());
    MountedCard card{folder, camera->device, DiskLinkName(options_.mountTable, folder, "by-uuid")};
    if (!card.StillThere()) return nullptr;
    return std::make_unique<MountedCardCamera>(std::move(card));
  }

  CameraAbilitiesList* models = SupportedModels(context_);
  const int model = gp_abilities_list_lookup_model(models, camera->model.c_str());
  CameraAbilities abilities{};
  if (model < GP_OK || gp_abilities_list_get_abilities(models, model, &abilities) < GP_OK)
    return nullptr;
  // A USB port's name changes at every replug: take its description from a fresh list.
  GPPortInfoList* ports = nullptr;
  gp_port_info_list_new(&ports);
  const int index = gp_port_info_list_load(ports) >= GP_OK
                        ? gp_port_info_list_lookup_path(ports, port.c_str())
                        : GP_ERROR;
  GPPortInfo info{};
  Camera* opened = nullptr;
  int result =
      index < GP_OK ? GP_ERROR_IO_USB_FIND : gp_port_info_list_get_info(ports, index, &info);
  GPContext* context = gp_context_new();
  if (result >= GP_OK) result = gp_camera_new(&opened);
  if (result >= GP_OK) result = gp_camera_set_abilities(opened, abilities);
  if (result >= GP_OK) result = gp_camera_set_port_info(opened, info);
  if (result >= GP_OK) result = gp_camera_init(opened, context);
  gp_port_info_list_free(ports);
  if (result < GP_OK) {
    if (opened != nullptr) gp_camera_unref(opened);
    gp_context_unref(context);
    failure = FailureOf(result, port);
    return nullptr;
  }
  return std::make_unique<GPhotoCamera>(opened, context, options_.stallTimeout);
}

}  // namespace cdsdk
