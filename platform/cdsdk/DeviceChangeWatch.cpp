#include "DeviceChangeWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace cdsdk {
namespace {

/// The first line of a small sysfs file, or empty.
std::string ReadSmallFile(const std::string& path) {
  const fileio::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.IsOpen()) return {};
  char buffer[64];
  const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(got));
  return text.substr(0, text.find('\n'));
}

}  // namespace

DeviceChangeWatch::DeviceChangeWatch(std::string usbDevices, const std::string& mountTable)
    : usbDevices_(std::move(usbDevices)),
      mountTable_(::open(mountTable.c_str(), O_RDONLY | O_CLOEXEC)) {
  fingerprint_ = UsbFingerprint();
  MountTableChanged();  // takes the pending event, so the first call reports no change
}

std::uint64_t DeviceChangeWatch::Generation() {
  const bool mounts = MountTableChanged();
  std::string fingerprint = UsbFingerprint();
  if (mounts || fingerprint != fingerprint_) ++generation_;
  fingerprint_ = std::move(fingerprint);
  return generation_;
}

std::string DeviceChangeWatch::UsbFingerprint() const {
  DIR* folder = ::opendir(usbDevices_.c_str());
  if (folder == nullptr) return {};
  std::vector<std::string> entries;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A replugged device keeps its port name but gets a new device number.
    entries.push_back(name + '=' + ReadSmallFile(usbDevices_ + '/' + name + "/devnum"));
  }
  ::closedir(folder);
  std::sort(entries.begin(), entries.end());
  std::string fingerprint;
  for (const std::string& entry : entries) fingerprint += entry + '\n';
  return fingerprint;
}

bool DeviceChangeWatch::MountTableChanged() {
  if (!mountTable_.IsOpen()) return false;
  // The kernel flags a mount or unmount with POLLPRI; the poll itself takes the flag down.
  pollfd watched{mountTable_.Get(), POLLPRI, 0};
  return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLPRI | POLLERR)) != 0;
}

}  // namespace cdsdk
