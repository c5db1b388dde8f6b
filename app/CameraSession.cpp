#include "CameraSession.h"

#include "MessagePump.h"
#include "OrientationAdjuster.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kPathSize = 260;  // bytes of a path, terminator included

bool Failed16(CDResult result) { return (result & 0xFFFFu) != 0; }

/// Copies `text` of `length` bytes into `buffer`, cut at a UTF-8 character boundary so
/// that it fits with its terminator.
void CopyCut(char* buffer, std::size_t size, const char* text, std::size_t length) {
  if (length >= size) {
    length = size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

/// Writes the memory figures of a volume that reports a capacity. The counts are 64-bit, so
/// cards of 2 GB and more show their real size; a KB figure beyond int is unreadable (-1).
void ReportCapacity(const CDVolumeRecord& info, int& freeKB, int& totalKB) {
  const std::uint64_t totalBytes = info.totalBytes;
  const std::uint64_t freeBytes = info.freeBytes;
  if (totalBytes == 0) return;
  const std::uint64_t total = totalBytes / 1024;
  const std::uint64_t free = freeBytes / 1024;
  if (total > INT_MAX || free > INT_MAX) {
    freeKB = -1;
    totalKB = -1;
    return;
  }
  freeKB = static_cast<int>(free);
  totalKB = static_cast<int>(total);
}

/// A camera name is used as a file name only when it names exactly one file in the folder.
bool IsSafeFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

/// The name under which this transfer saves `name`: the name itself, or, when this transfer
/// already wrote a picture of that name, "stem (2).ext", "stem (3).ext", ...
std::string UnusedName(const std::string& name, const std::set<std::string>& written) {
  if (!written.contains(name)) return name;
  std::string::size_type dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  const std::string stem = name.substr(0, dot);
  const std::string extension = name.substr(dot);
  for (unsigned number = 2;; ++number) {
    std::string candidate = stem + " (" + std::to_string(number) + ")" + extension;
    if (!written.contains(candidate)) return candidate;
  }
}

}  // namespace

TransferProgressState& TransferProgress() {
  static TransferProgressState state;
  return state;
}

std::uint32_t TransferProgressCallback(std::uint32_t percent, std::uint32_t /*status*/,
                                       std::uint32_t /*context*/) {
  const TransferProgressState& progress = TransferProgress();
  if (progress.receiver != nullptr) {
    // An SDK that reports no items but delivers some has no share to show: 0.
    const int overall = progress.itemCount > 0
                            ? static_cast<int>(static_cast<std::int64_t>(progress.itemIndex) * 100 /
                                               progress.itemCount)
                            : 0;
    progress.receiver->SetProgress(overall, static_cast<int>(percent));
  }
  PumpMessages(32);
  return 0;
}

void PumpMessages(unsigned milliseconds) { CMessagePump::Pump(milliseconds); }

CCameraSession::CCameraSession() = default;
CCameraSession::~CCameraSession() = default;

bool CCameraSession::Connect() {
  CDVersionRecord version{};
  version.size = sizeof version;
  version.major = 6;
  version.minor = 0;
  if (Failed16(CDStartSDK(&version, 0))) return false;

  CDHandle devices = 0;
  CDEnumDeviceReset(1, &devices);
  std::int32_t count = 0;
  CDGetDeviceCount(devices, &count);
  m_deviceCount = count;
  if (count < 1) {
    CDFinishSDK();
    return false;
  }
  m_deviceRecords.reset(new (std::nothrow) CDDeviceRecord[static_cast<std::size_t>(count)]());
  if (!m_deviceRecords) return false;
  for (int index = 0; index < count; ++index) CDEnumDeviceNext(devices, &m_deviceRecords[index]);
  m_connected = true;
  CDEnumDeviceRelease(devices);
  return true;
}

bool CCameraSession::Disconnect() {
  m_connected = false;
  m_deviceCount = 0;
  m_selectedDevice = 0;
  m_deviceName[0] = '\0';
  m_deviceRecords.reset();
  CDFinishSDK();
  return true;
}

bool CCameraSession::IsValidIndex(int index) const {
  return m_connected && m_deviceCount > 0 && index >= 0 && index < m_deviceCount;
}

const char* CCameraSession::GetDeviceName(int index) {
  if (IsValidIndex(index)) {
    const char* name = m_deviceRecords[index].name;
    CopyCut(m_deviceName, sizeof m_deviceName, name, strnlen(name, CD_DEVICE_NAME_SIZE));
  } else {
    m_deviceName[0] = '\0';
  }
  return m_deviceName;
}

bool CCameraSession::SelectDevice(int index) {
  if (!IsValidIndex(index)) return false;
  m_selectedDevice = index;
  return true;
}

bool CCameraSession::SetImageDirectory(const char* folder) {
  if (folder == nullptr) return false;
  const std::size_t length = strnlen(folder, sizeof m_imageDirectory);
  if (length == 0 || length >= sizeof m_imageDirectory) return false;
  std::memcpy(m_imageDirectory, folder, length + 1);
  return true;
}

bool CCameraSession::AdjustOrientation(const char* path) {
  return COrientationAdjuster::Adjust(path);
}

bool CCameraSession::ProcessImages(int& imageCount, int& freeKB, int& totalKB, bool download,
                                   bool erase, bool adjustOrientation,
                                   CProgressReceiver* receiver) {
  if (download) m_failedDownloads = 0;
  TransferProgressState& progress = TransferProgress();

  CDHandle source = 0;
  const CDResult opened =
      CDOpenSource(m_deviceRecords ? &m_deviceRecords[m_selectedDevice] : nullptr, &source);
  if (receiver != nullptr) {
    progress.receiver = receiver;
    receiver->SetProgress(0, 0);
  }
  if (Failed16(opened)) {
    Disconnect();
    return false;
  }

  CDHandle volumes = 0;
  if (CDEnumVolumeReset(source, &volumes) == CD_OK) {
    std::set<std::string> writtenNames;  // of this transfer, across all volumes
    CDHandle volume = 0;
    while (CDEnumVolumeNext(volumes, &volume) == CD_OK) {
      CDVolumeRecord info{};
      if (CDGetVolumeInfo(volume, &info) != CD_OK) continue;
      ReportCapacity(info, freeKB, totalKB);

      CDHandle items = 0;
      if (CDEnumImageItemReset(volume, 8, 1, &items) == CD_OK) {
        std::int32_t count = 0;
        CDGetImageItemCount(items, &count);
        imageCount = count;
        progress.itemCount = count;
        progress.itemIndex = 0;
        CDHandle item = 0;
        while (CDEnumImageItemNext(items, &item) == CD_OK) {
          CDItemRecord record{};
          if (CDGetItemInfo(item, &record) == CD_OK && (record.flags & CD_ITEM_FLAG_SELECTED)) {
            if (download) DownloadItem(item, record, adjustOrientation, writtenNames);
            if (erase) CDDeleteImage(volume, item);
          }
          ++progress.itemIndex;
        }
        CDEnumItemRelease(items);
      }
      if (receiver != nullptr && download && progress.receiver != nullptr)
        progress.receiver->SetProgress(100, 100);
    }
    CDEnumVolumeRelease(volumes);
  }
  CDCloseSource(source);
  if (download && adjustOrientation) COrientationAdjuster::ReleaseMemory();
  return true;
}

void CCameraSession::DownloadItem(CDHandle item, const CDItemRecord& record, bool adjustOrientation,
                                  std::set<std::string>& writtenNames) {
  // The name comes from the camera: it must name one file inside the image directory.
  const std::size_t nameLength = strnlen(record.name, sizeof record.name);
  const std::string cameraName(record.name, nameLength);
  if (nameLength == sizeof record.name || !IsSafeFileName(cameraName)) {
    ++m_failedDownloads;
    return;
  }
  const std::string name = UnusedName(cameraName, writtenNames);
  const std::string path = std::string(m_imageDirectory) + name;
  if (path.size() >= kPathSize) {
    ++m_failedDownloads;
    return;
  }

  if (CDOpenImage(item) != CD_OK) {
    ++m_failedDownloads;
    return;
  }
  CDHandle picture = 0;
  const bool havePicture = CDGetPicture(item, &picture) == CD_OK;
  const CDDestinationRecord destination{0, path.c_str()};
  const bool written =
      CDGetImageData(picture, &destination, TransferProgressCallback, 0, 3) == CD_OK;
  CDCloseImage(item);
  if (havePicture && written)
    writtenNames.insert(name);
  else
    ++m_failedDownloads;
  if (adjustOrientation) AdjustOrientation(path.c_str());
}
