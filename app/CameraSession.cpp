#include "CameraSession.h"

#include "CameraLocation.h"
#include "DesktopMounts.h"
#include "FolderIndex.h"
#include "OrientationAdjuster.h"
#include "TransferProgress.h"
#include "fileio/ContentHash.h"
#include "fileio/UniqueFd.h"
#include "fileio/Utf8Cut.h"
#include "ui/MessagePump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kPathSize = 260;  // bytes of a path, terminator included
constexpr int kNameAttempts = 3;        // names tried for one picture
// Copies being flushed to the disk while the next pictures are read: flushing waits for the
// disk, reading for the camera, so the two overlap. The SDK flushes copies in batches, so
// room for two of them keeps the reading going while one batch is flushed.
constexpr std::size_t kCopiesBeingFlushed = 16;

bool Failed16(CDResult result) { return (result & 0xFFFFu) != 0; }

/// Copies `text` of `length` bytes into `buffer`, cut at a UTF-8 character boundary so
/// that it fits with its terminator.
void CopyCut(char* buffer, std::size_t size, const char* text, std::size_t length) {
  length = fileio::Utf8CutLength(std::string_view(text, length), size - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

/// The capacities of the cards that report one, summed. Counts are 64-bit, so cards of
/// 2 GB and more show their real size.
struct Capacity {
  bool reported = false;
  std::uint64_t totalBytes = 0;
  std::uint64_t freeBytes = 0;

  void Add(const CDVolumeRecord& info) {
    if (info.totalBytes == 0) return;
    reported = true;
    totalBytes += info.totalBytes;
    freeBytes += info.freeBytes;
  }
  /// Writes the KB figures; a figure beyond int is unreadable (-1 and -1).
  void Report(int& freeKB, int& totalKB) const {
    if (!reported) return;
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
};

/// One card whose information could be read, with its item enumeration (0 when it could
/// not start).
struct Card {
  CDHandle volume = 0;
  CDHandle items = 0;
  std::int32_t itemCount = 0;
};

/// Lists the camera's cards and starts each one's item enumeration, so that counts and the
/// upper bar can cover all cards before the first item goes.
std::vector<Card> ListCards(CDHandle volumes, Capacity& capacity) {
  std::vector<Card> cards;
  CDHandle volume = 0;
  while (CDEnumVolumeNext(volumes, &volume) == CD_OK) {
    CDVolumeRecord info{};
    if (CDGetVolumeInfo(volume, &info) != CD_OK) continue;
    capacity.Add(info);
    Card card{volume, 0, 0};
    if (CDEnumImageItemReset(volume, 8, 1, &card.items) == CD_OK)
      CDGetImageItemCount(card.items, &card.itemCount);
    else
      card.items = 0;
    cards.push_back(card);
  }
  return cards;
}

/// Characters that change how a name looks without showing themselves: the C1 controls and
/// the direction controls, which make "rlo<U+202E>gpj.exe" show as "rloexe.jpg".
bool IsHiddenControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

/// Whether the two- or three-byte UTF-8 character starting at `name[i]` is a hidden
/// control; every such control lies below U+10000. Bytes that form no such character are
/// none.
bool HiddenControlAt(std::string_view name, std::size_t i) {
  const auto lead = static_cast<unsigned char>(name[i]);
  const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
  if (length == 0 || name.size() - i < length) return false;
  char32_t code = lead & (length == 2 ? 0x1Fu : 0x0Fu);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(name[i + k]);
    if ((next & 0xC0) != 0x80) return false;
    code = (code << 6) | (next & 0x3Fu);
  }
  return IsHiddenControl(code);
}

/// A camera name is used as a file name only when it names exactly one visible file in the
/// folder, shown as it is: a hostile device must not reach `.profile` or a terminal through a
/// name, nor disguise one file type as another. One pass, as it runs for every item.
bool IsSafeFileName(const std::string& name) {
  // The ASCII characters a name may not hold: the controls and the separators.
  static constexpr std::array<bool, 128> kRefused = [] {
    std::array<bool, 128> refused{};
    for (std::size_t c = 0; c < 0x20; ++c) refused[c] = true;
    refused[0x7F] = refused['/'] = refused['\\'] = true;
    return refused;
  }();
  if (name.empty() || name.front() == '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80 ? kRefused[byte] : HiddenControlAt(name, i)) return false;
  }
  return true;
}

/// Whether the camera of `volume` still answers, to tell an unplugged camera from one that
/// refused a picture.
TransferFailure CameraFailure(CDHandle volume) {
  CDVolumeRecord info{};
  return CDGetVolumeInfo(volume, &info) == CD_OK ? TransferFailure::kCameraFailed
                                                 : TransferFailure::kCameraGone;
}

TransferFailure FailureOf(CDResult result, CDHandle volume) {
  switch (result) {
    case CD_ERR_DISK_FULL:
      return TransferFailure::kDiskFull;
    case CD_ERR_DESTINATION:
      return TransferFailure::kFolderNotWritable;
    case CD_ERR_NAME_TOO_LONG:
      return TransferFailure::kPathTooLong;
    case CD_ERR_WRITE:
      return TransferFailure::kDiskWrite;
    case CD_ERR_PERMISSION:
      return TransferFailure::kReadDenied;
    default:
      break;
  }
  if (CameraFailure(volume) == TransferFailure::kCameraGone) return TransferFailure::kCameraGone;
  switch (result) {
    case CD_ERR_READ:
      return TransferFailure::kCameraRead;
    case CD_ERR_INCOMPLETE:
      return TransferFailure::kIncomplete;
    default:
      return TransferFailure::kCameraFailed;
  }
}

ItemKind KindOf(const CDItemRecord& record) {
  switch (record.kind) {
    case CD_ITEM_KIND_MOVIE:
      return ItemKind::kVideo;
    case CD_ITEM_KIND_SIDE_FILE:
      return ItemKind::kSideFile;
    default:
      return ItemKind::kImage;
  }
}

/// The canonical path of a folder with its separator, so that the record knows one folder
/// under one name; the text itself when the folder cannot be resolved.
std::string CanonicalFolder(const std::string& folder) {
  std::string canonical = folder;
  if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
    canonical = resolved;
    std::free(resolved);
  }
  if (canonical.empty() || canonical.back() != '/') canonical += '/';
  return canonical;
}

std::int64_t ModifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

/// The item's path without its extension, ASCII case ignored: the side files of a picture
/// share it with the picture.
std::string GroupOf(const std::string& itemPath) {
  const std::size_t slash = itemPath.rfind('/');
  const std::size_t dot = itemPath.rfind('.');
  std::string group = itemPath.substr(
      0, dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot
                                                                                 : itemPath.size());
  for (char& c : group) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return group;
}

/// How one flagged item stands against the folder.
struct Standing {
  std::string group;  // see GroupOf
  bool sideFile = false;
  bool safe = false;  // safely in the folder
};

/// Counts the pictures and movies and those not safely in the folder; a picture whose side
/// file is not would lose it with an erase, and a side file without its picture among the
/// items counts as one of its own.
void CountStandings(const std::vector<Standing>& items, FolderCheck& check) {
  std::set<std::string> groupsMissingASideFile;
  std::set<std::string> groupsWithAPicture;
  for (const Standing& item : items) {
    if (item.sideFile && !item.safe) groupsMissingASideFile.insert(item.group);
    if (!item.sideFile) groupsWithAPicture.insert(item.group);
  }
  for (const Standing& item : items) {
    if (item.sideFile && (item.safe || groupsWithAPicture.contains(item.group))) continue;
    ++check.pictures;
    if (!item.safe || groupsMissingASideFile.contains(item.group)) ++check.notInFolder;
  }
}

/// How far the reading of copies is, told from the reading thread to the window's.
struct VerifyProgress {
  std::atomic<std::uint64_t> bytesBefore{0};  // of the copies read before the current one
  std::atomic<std::uint64_t> currentDone{0};
  std::atomic<std::uint64_t> currentSize{0};
};

/// Whether the file at `path` still holds the data hashed as `hash`.
bool CopyIsIntact(const std::string& path, const fileio::ContentDigest& hash,
                  VerifyProgress& progress) {
  const fileio::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.IsOpen()) return false;
  const std::optional<fileio::ContentDigest> digest =
      fileio::HashFile(fd.Get(), [&](std::uint64_t done) {
        progress.currentDone.store(done, std::memory_order_relaxed);
        return true;
      });
  return digest == hash;
}

/// Whether a file (of any kind) has the name `path` ends in.
bool NameTaken(const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0;
}

/// Flushes the folder's entries, so a picture counted as copied keeps its name after a
/// power cut.
void FlushFolder(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::uint64_t FreeBytesOf(const std::string& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace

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
  return progress.stopRequested ? 1u : CD_OK;
}

void PumpMessages(unsigned milliseconds) { CMessagePump::Pump(milliseconds); }

// The worker runs the per-file hook (with the copy's identity), which keeps nothing of the
// session, and notes what a turned copy became for the record.
CCameraSession::CCameraSession()
    : CCameraSession([](const char* path, const fileio::FileIdentity& copy) {
        return COrientationAdjuster::Adjust(path, copy);
      }) {}
CCameraSession::CCameraSession(COrientationWorker::TurnFunction turn)
    : m_orientationWorker(
          [this, turn = std::move(turn)](const char* path, const fileio::FileIdentity& copy) {
            const bool turned = turn(path, copy);
            if (turned) NoteTurned(path, copy);
            return turned;
          }) {}
CCameraSession::~CCameraSession() = default;

bool CCameraSession::Connect() {
  CDVersionRecord version{};
  version.size = sizeof version;
  version.major = 6;
  version.minor = 0;
  if (Failed16(CDStartSDK(&version, 0))) return false;
  // Taken before the list, so a change while listing shows at the next check.
  CDGetDeviceGeneration(&m_deviceGeneration);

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

bool CCameraSession::CamerasMayHaveChanged() {
  std::uint32_t generation = 0;
  return CDGetDeviceGeneration(&generation) == CD_OK && generation != m_deviceGeneration;
}

std::unique_ptr<CDDeviceRecord[]> CCameraSession::ListDevices(int& count) {
  CDHandle devices = 0;
  std::int32_t listed = 0;
  if (CDEnumDeviceReset(1, &devices) == CD_OK) CDGetDeviceCount(devices, &listed);
  count = listed < 0 ? 0 : listed;
  std::unique_ptr<CDDeviceRecord[]> records(new (std::nothrow)
                                                CDDeviceRecord[static_cast<std::size_t>(count)]());
  if (records)
    for (int index = 0; index < count; ++index) CDEnumDeviceNext(devices, &records[index]);
  CDEnumDeviceRelease(devices);
  return records;
}

bool CCameraSession::RelistDevices() {
  if (!IsValidIndex(m_selectedDevice)) return false;
  std::uint32_t generation = 0;
  CDGetDeviceGeneration(&generation);
  int count = 0;
  std::unique_ptr<CDDeviceRecord[]> records = ListDevices(count);
  // The same camera gives the same record: the SDK's way of finding it again.
  const CDDeviceRecord& selected = m_deviceRecords[m_selectedDevice];
  int found = -1;
  for (int index = 0; records && index < count && found < 0; ++index)
    if (std::memcmp(&records[index], &selected, sizeof selected) == 0) found = index;
  if (found < 0) {
    Disconnect();
    return false;
  }
  m_deviceRecords = std::move(records);
  m_deviceCount = count;
  m_selectedDevice = found;
  m_deviceGeneration = generation;
  return true;
}

int CCameraSession::FindDevice(const CCameraLocation& location) const {
  int found = -1;
  std::size_t closest = 0;
  for (int index = 0; m_connected && index < m_deviceCount; ++index) {
    const char* port = m_deviceRecords[index].port;
    const std::size_t closeness = location.Closeness({port, strnlen(port, CD_DEVICE_PORT_SIZE)});
    if (closeness > closest) {
      closest = closeness;
      found = index;
    }
  }
  return found;
}

CDResult CCameraSession::OpenSelectedCamera(CDHandle& source) {
  if (!m_deviceRecords) return CDOpenSource(nullptr, &source);
  const CDDeviceRecord& record = m_deviceRecords[m_selectedDevice];
  const CDResult opened = CDOpenSource(&record, &source);
  if ((opened & 0xFFFFu) != CD_ERR_DEVICE_BUSY || m_desktopMounts == nullptr ||
      !m_desktopMounts->ReleaseCamera({record.port, strnlen(record.port, sizeof record.port)}))
    return opened;
  return CDOpenSource(&record, &source);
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
  if (download) m_results = {};
  if (erase) m_erased = {};
  TransferProgressState& progress = TransferProgress();
  if (download) {
    m_orientationWorker.ResetFailures();
    progress.bytesDone = 0;
    progress.stopRequested = false;
  }
  // Only a download dispatches window events, so only a download can be asked to stop.
  const auto stopped = [&] { return download && progress.stopRequested; };

  // Made before the camera is listed, so the folder's files are read while the camera lists.
  std::optional<CFolderIndex> folder;
  if (download) {
    folder.emplace(m_imageDirectory, m_folderReader);
    StartTarget(m_imageDirectory);
  }
  CDHandle source = 0;
  const CDResult opened = OpenSelectedCamera(source);
  m_lastOpenResult = opened;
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
    Capacity capacity;
    const std::vector<Card> cards = ListCards(volumes, capacity);
    capacity.Report(freeKB, totalKB);
    std::int64_t itemCount = 0;
    bool anyItems = false;
    for (const Card& card : cards) {
      if (card.items == 0) continue;
      anyItems = true;
      itemCount += card.itemCount;
    }
    progress.itemCount = static_cast<int>(std::min<std::int64_t>(itemCount, INT_MAX));
    progress.itemIndex = 0;
    if (download) FinishTarget(source);

    int shot = 0;           // flagged pictures and movies: what the image count shows
    int flushedCopies = 0;  // copies whose names are on the disk for good
    for (const Card& card : cards) {
      if (card.items == 0) continue;
      CDHandle item = 0;
      while (!stopped() && CDEnumImageItemNext(card.items, &item) == CD_OK) {
        CDItemRecord record{};
        const CDResult described = CDGetItemInfo(item, &record);
        if (described != CD_OK) {
          // What the camera cannot describe was listed as shot: it counts, as not copied and
          // as not erased, for the camera's reason.
          ++shot;
          if (download) m_results.Fail(FailureOf(described, card.volume));
          if (erase) ++m_erased.notErased;
        } else if (record.flags & CD_ITEM_FLAG_SELECTED) {
          const ItemKind kind = KindOf(record);
          if (kind != ItemKind::kSideFile) ++shot;
          if (download) {
            DownloadItem(card.volume, item, record, *folder);
            // Copies are flushed to the disk while the next picture is read from the camera;
            // before an erase every copy is finished, and a copy to be turned upright goes
            // to the worker as soon as it is named, so turning keeps pace with reading.
            FinishCopies(erase || adjustOrientation ? 0 : kCopiesBeingFlushed, adjustOrientation,
                         *folder);
            if (adjustOrientation) RecordTurnedCopies();
          }
          if (erase) {
            // A picture is deleted only once its copy is on the disk for good.
            if (std::exchange(flushedCopies, m_results.copied) != m_results.copied)
              FlushFolder(m_imageDirectory);
            const bool deleted = CDDeleteImage(card.volume, item) == CD_OK;
            ++(deleted ? m_erased.erased : m_erased.notErased);
            (deleted ? m_erased.erasedKinds : m_erased.notErasedKinds).Add(kind);
          }
        }
        ++progress.itemIndex;
      }
      // A copy read again under another name needs its item.
      if (download) FinishCopies(0, adjustOrientation, *folder);
      CDEnumItemRelease(card.items);
    }
    // A count of part of the items would be no count at all.
    if (anyItems && !stopped()) imageCount = shot;
    if (flushedCopies != m_results.copied) FlushFolder(m_imageDirectory);
    // After a stop or a failure the bars stay where the transfer got to.
    if (receiver != nullptr && download && progress.receiver != nullptr && !cards.empty() &&
        !progress.stopRequested && m_results.Failed() == 0)
      progress.receiver->SetProgress(100, 100);
    CDEnumVolumeRelease(volumes);
  }
  CDCloseSource(source);
  if (download) {
    // A stop asked while the last pictures are turned comes after the last download.
    m_results.stopped = progress.stopRequested;
    if (adjustOrientation) {
      WaitForOrientation();
      // The turned pictures' names are on the disk for good too before the closing message.
      if (m_results.copied > 0) FlushFolder(m_imageDirectory);
      // Pixel memory kept for the next picture goes back once the worker is idle.
      COrientationAdjuster::ReleaseMemory();
    }
    RecordTurnedCopies();
    m_rowOfTurning.clear();
    m_results.notTurned = m_orientationWorker.Failures();
  }
  return true;
}

void CCameraSession::StartTarget(const std::string& folder) {
  m_target = {};
  if (m_deviceRecords) {
    const char* name = m_deviceRecords[m_selectedDevice].name;
    m_target.deviceName.assign(name, strnlen(name, CD_DEVICE_NAME_SIZE));
  }
  m_target.folder = CanonicalFolder(folder);
  m_recorded.Start(m_target.folder, m_target.deviceName);
}

void CCameraSession::FinishTarget(CDHandle source) {
  CDSourceRecord info{};
  if (CDGetSourceInfo(source, &info) == CD_OK)
    m_target.deviceSerial.assign(info.serial, strnlen(info.serial, sizeof info.serial));
  m_recorded.Finish(m_target.deviceSerial);
}

std::string_view CCameraSession::ItemPathOf(CDHandle item, ItemPathBuffer& buffer) {
  if (CDGetItemPath(item, buffer.data(), static_cast<std::uint32_t>(buffer.size())) != CD_OK)
    return {};
  return buffer.data();
}

std::optional<CCameraSession::FolderMatch> CCameraSession::FindInFolder(std::string_view itemPath,
                                                                        const CDItemRecord& record,
                                                                        CFolderIndex& folder) {
  // An item the record knows is in the folder only where the record put it, as it was left.
  bool recorded = false;
  if (const std::vector<RecordedItemCopy>* copies = m_recorded.CopiesAt(itemPath)) {
    for (const RecordedItemCopy& entry : *copies) {
      if (entry.cameraTime != record.modifiedTime || entry.sizeBytes != record.sizeBytes) continue;
      recorded = true;
      if (folder.TakeRecordedCopy(entry.copy.name, entry.copy.sizeBytes, entry.copy.modifiedNs))
        return FolderMatch{entry.copy.name, &entry.copy};
    }
  }
  if (recorded) return std::nullopt;
  const std::string name(record.name, strnlen(record.name, sizeof record.name));
  if (std::optional<std::string> same =
          folder.TakeSamePicture(name, record.modifiedTime, record.sizeBytes))
    return FolderMatch{std::move(*same), nullptr};
  return std::nullopt;
}

bool CCameraSession::CheckFolder(const std::string& folderText, FolderCheck& check,
                                 CopyCheck copies, CProgressReceiver* receiver) {
  check = {};
  std::string folderPath = folderText;
  if (!folderPath.empty() && folderPath.back() != '/') folderPath += '/';
  check.freeBytes = FreeBytesOf(folderPath);
  std::optional<CFolderIndex> folder(std::in_place, folderPath, m_folderReader);
  StartTarget(folderPath);
  CDHandle source = 0;
  if (!m_deviceRecords || Failed16(OpenSelectedCamera(source))) return false;
  FinishTarget(source);

  std::vector<Standing> items;
  std::vector<CopyToVerify> toVerify;
  CDHandle volumes = 0;
  if (CDEnumVolumeReset(source, &volumes) == CD_OK) {
    Capacity ignored;
    for (const Card& card : ListCards(volumes, ignored)) {
      if (card.items == 0) continue;
      CDHandle item = 0;
      while (CDEnumImageItemNext(card.items, &item) == CD_OK) {
        CDItemRecord record{};
        if (CDGetItemInfo(item, &record) != CD_OK || !(record.flags & CD_ITEM_FLAG_SELECTED))
          continue;
        ItemPathBuffer path;
        const std::string_view itemPath = ItemPathOf(item, path);
        std::optional<FolderMatch> match = FindInFolder(itemPath, record, *folder);
        items.push_back({GroupOf(std::string(itemPath.empty() ? record.name : itemPath)),
                         KindOf(record) == ItemKind::kSideFile, match.has_value()});
        if (!match) check.bytesNotInFolder += record.sizeBytes;
        if (match && match->recorded && copies == CopyCheck::kReadBack)
          toVerify.push_back({folderPath + match->name, match->recorded->copyHash,
                              match->recorded->sizeBytes, items.size() - 1});
      }
      CDEnumItemRelease(card.items);
    }
    CDEnumVolumeRelease(volumes);
  }
  CDCloseSource(source);
  folder.reset();  // its reading thread is needed for the copies

  const std::vector<bool> intact = ReadBack(toVerify, receiver);
  for (std::size_t i = 0; i < toVerify.size(); ++i)
    if (!intact[i]) items[toVerify[i].item].safe = false;
  CountStandings(items, check);
  return true;
}

std::vector<bool> CCameraSession::ReadBack(const std::vector<CopyToVerify>& copies,
                                           CProgressReceiver* receiver) {
  std::vector<bool> intact(copies.size(), false);
  if (copies.empty()) return intact;
  VerifyProgress progress;
  std::uint64_t totalBytes = 0;
  for (const CopyToVerify& copy : copies) totalBytes += copy.sizeBytes;
  std::future<void> read = m_folderReader.Post(std::packaged_task<void()>([&] {
    for (std::size_t i = 0; i < copies.size(); ++i) {
      progress.currentDone.store(0, std::memory_order_relaxed);
      progress.currentSize.store(copies[i].sizeBytes, std::memory_order_relaxed);
      intact[i] = CopyIsIntact(copies[i].path, copies[i].hash, progress);
      progress.bytesBefore.fetch_add(copies[i].sizeBytes, std::memory_order_relaxed);
    }
  }));
  // The window answers while the copies are read; the bars show how far the reading is.
  do {
    if (receiver != nullptr) {
      const std::uint64_t before = progress.bytesBefore.load(std::memory_order_relaxed);
      const std::uint64_t done = progress.currentDone.load(std::memory_order_relaxed);
      const std::uint64_t size = progress.currentSize.load(std::memory_order_relaxed);
      receiver->SetProgress(totalBytes == 0 ? 0
                                            : static_cast<int>(std::min(before + done, totalBytes) *
                                                               100 / totalBytes),
                            size == 0 ? 0 : static_cast<int>(std::min(done, size) * 100 / size));
    }
    PumpMessages(32);
  } while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
  read.get();
  if (receiver != nullptr) receiver->SetProgress(0, 0);
  return intact;
}

void CCameraSession::RequestStop() { TransferProgress().stopRequested = true; }

void CCameraSession::WaitForOrientation() {
  while (!m_orientationWorker.WaitUntilDone(10)) PumpMessages(32);
}

void CCameraSession::DownloadItem(CDHandle volume, CDHandle item, const CDItemRecord& record,
                                  CFolderIndex& folder) {
  // The name comes from the camera: it must name one file inside the image directory.
  const std::size_t nameLength = strnlen(record.name, sizeof record.name);
  const ItemKind kind = KindOf(record);
  std::string cameraName(record.name, nameLength);
  if (nameLength == sizeof record.name || !IsSafeFileName(cameraName)) {
    m_results.Fail(TransferFailure::kUnsafeName, kind);
    return;
  }
  ItemPathBuffer path;
  const std::string_view itemPath = ItemPathOf(item, path);
  if (FindInFolder(itemPath, record, folder)) {
    m_results.AlreadyThere(kind);
    return;
  }
  PendingCopy copy;
  copy.volume = volume;
  copy.item = item;
  copy.kind = kind;
  copy.cameraName = std::move(cameraName);
  copy.identity = {m_target.deviceName, m_target.deviceSerial, std::string(itemPath),
                   record.modifiedTime, record.sizeBytes};
  const CDResult started = StartCopy(copy, folder);
  if (started == CD_ERR_CANCELLED) return;  // stopped: neither copied nor failed
  if (started != CD_OK) {
    m_results.Fail(FailureOf(started, volume), copy.kind);
    return;
  }
  // The picture is read whole; its flush to the disk goes on beside the next pictures. A stop
  // asked now comes too late for it: it is named all the same.
  const std::uint64_t sizeBytes = copy.identity.sizeBytes;
  m_pendingCopies.push_back(std::move(copy));
  TransferProgressCallback(100, 0, 0);
  TransferProgress().bytesDone += sizeBytes;
}

CDResult CCameraSession::StartCopy(PendingCopy& copy, CFolderIndex& folder) {
  if (CDOpenImage(copy.item) != CD_OK) return CD_ERR_DEVICE_FAILED;
  CDHandle picture = 0;
  CDResult started = CD_ERR_DEVICE_FAILED;
  if (CDGetPicture(copy.item, &picture) == CD_OK) {
    copy.name = folder.FreeName(copy.cameraName);
    copy.path = std::string(m_imageDirectory) + copy.name;
    if (copy.path.size() >= kPathSize) {
      started = CD_ERR_NAME_TOO_LONG;
    } else {
      const CDDestinationRecord destination{0, copy.path.c_str()};
      TransferProgress().itemBytes = copy.identity.sizeBytes;
      started = CDStartImageData(picture, &destination, TransferProgressCallback, 0, &copy.pending);
    }
  }
  CDCloseImage(copy.item);
  // The name is this walk's while the copy is flushed, so the next picture takes another.
  if (started == CD_OK) folder.AddTaken(copy.name);
  return started;
}

void CCameraSession::FinishCopies(std::size_t keep, bool adjustOrientation, CFolderIndex& folder) {
  while (m_pendingCopies.size() > keep) {
    PendingCopy copy = std::move(m_pendingCopies.front());
    m_pendingCopies.pop_front();
    FinishCopy(copy, adjustOrientation, folder);
  }
}

CDResult CCameraSession::FinishPending(PendingCopy& copy) {
  CDCopyRecord info{};
  if (CDGetCopyInfo(copy.pending, &info) == CD_OK)
    std::memcpy(copy.hash.data(), info.hash, copy.hash.size());
  return CDFinishImageData(copy.pending);
}

void CCameraSession::FinishCopy(PendingCopy& copy, bool adjustOrientation, CFolderIndex& folder) {
  CDResult named = FinishPending(copy);
  // Another program may take the chosen name meanwhile; a copy never replaces a file, so the
  // picture is read again under the next free name.
  for (int attempt = 1; named == CD_ERR_DESTINATION && attempt < kNameAttempts; ++attempt) {
    if (!NameTaken(copy.path)) break;  // the folder itself refused
    named = StartCopy(copy, folder);
    if (named == CD_OK) named = FinishPending(copy);
  }
  if (named == CD_ERR_CANCELLED) return;  // stopped: neither copied nor failed
  if (named == CD_ERR_DESTINATION && NameTaken(copy.path)) {
    m_results.Fail(TransferFailure::kNamesTaken, copy.kind);
    return;
  }
  if (named != CD_OK) {
    m_results.Fail(FailureOf(named, copy.volume), copy.kind);
    return;
  }
  m_results.Copied(copy.kind);
  if (copy.name != copy.cameraName) ++m_results.renamed;
  const std::int64_t row = RecordCopy(copy);
  // Only a picture this transfer wrote is turned (a file that was there stays as it was), on
  // the worker while the next picture downloads; and only while its name still refers to
  // the file written (another program may put its own file under the name meanwhile).
  if (adjustOrientation) {
    if (row != 0) m_rowOfTurning[copy.path] = {copy.identity, row};
    m_orientationWorker.Submit(
        copy.path,
        fileio::FileIdentity::OfName(copy.path.c_str()).value_or(fileio::FileIdentity{}));
  }
}

std::int64_t CCameraSession::RecordCopy(const PendingCopy& copy) {
  struct stat info {};
  if (copy.identity.itemPath.empty() || ::stat(copy.path.c_str(), &info) != 0) return 0;
  RecordedCopy recorded;
  recorded.folder = m_target.folder;
  recorded.name = copy.name;
  recorded.sizeBytes = static_cast<std::uint64_t>(info.st_size);
  recorded.modifiedNs = ModifiedNs(info);
  recorded.itemHash = copy.hash;
  recorded.copyHash = copy.hash;
  return m_recorded.Add(copy.identity, recorded);
}

void CCameraSession::NoteTurned(const char* path, const fileio::FileIdentity& copy) {
  TurnedCopy turned;
  turned.path = path;
  const fileio::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0) return;
  // A turn replaces the file whole; the copy as written is what the record holds already.
  if (fileio::FileIdentity::Of(info) == copy) return;
  const std::optional<fileio::ContentDigest> hash = fileio::HashFile(fd.Get());
  if (!hash) return;
  turned.sizeBytes = static_cast<std::uint64_t>(info.st_size);
  turned.modifiedNs = ModifiedNs(info);
  turned.hash = *hash;
  std::lock_guard lock(m_turnedMutex);
  m_turned.push_back(std::move(turned));
}

void CCameraSession::RecordTurnedCopies() {
  std::vector<TurnedCopy> turned;
  {
    std::lock_guard lock(m_turnedMutex);
    turned.swap(m_turned);
  }
  for (const TurnedCopy& copy : turned) {
    const auto row = m_rowOfTurning.find(copy.path);
    if (row == m_rowOfTurning.end()) continue;
    const auto& [item, id] = row->second;
    m_recorded.Update(item, id, copy.sizeBytes, copy.modifiedNs, copy.hash);
    m_rowOfTurning.erase(row);
  }
}
