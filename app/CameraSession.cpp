#include "CameraSession.h"

#include "CameraLocation.h"
#include "DesktopMounts.h"
#include "OrientationAdjuster.h"
#include "PrintableText.h"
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
#include <cerrno>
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

/// The items of `standings` (see CCameraSession::Standing) that may go from the camera: each
/// safely in the folder and, for a picture or movie, with every side file of its name
/// safely there too, so an erase never parts a picture from a side file.
template <typename Standing>
std::vector<bool> Erasable(const std::vector<Standing>& standings) {
  std::set<std::string> groupsMissingASideFile;
  for (const Standing& item : standings)
    if (item.sideFile && !item.safe) groupsMissingASideFile.insert(item.group);
  std::vector<bool> erasable;
  erasable.reserve(standings.size());
  for (const Standing& item : standings)
    erasable.push_back(item.safe &&
                       (item.sideFile || !groupsMissingASideFile.contains(item.group)));
  return erasable;
}

/// Counts the pictures and movies and those not safely in the folder; a picture whose side
/// file is not would lose it with an erase, and a side file without its picture among the
/// items counts as one of its own. Copying what is not in the folder needs every such
/// item's bytes, side files' too.
template <typename Standing>
void CountStandings(const std::vector<Standing>& standings, FolderCheck& check) {
  const std::vector<bool> erasable = Erasable(standings);
  std::set<std::string> groupsWithAPicture;
  for (const Standing& item : standings) {
    if (!item.sideFile) groupsWithAPicture.insert(item.group);
    if (!item.found) check.bytesNotInFolder += item.sizeBytes;
  }
  for (std::size_t i = 0; i < standings.size(); ++i) {
    const Standing& item = standings[i];
    if (item.sideFile && (item.safe || groupsWithAPicture.contains(item.group))) continue;
    ++check.pictures;
    if (!erasable[i]) ++check.notInFolder;
  }
}

/// How far the reading of copies is, told from the reading thread to the window's.
struct VerifyProgress {
  std::atomic<std::size_t> index{0};          // of the copy being read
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

/// Why a dated folder could not be made (its errno), as a failure of its pictures.
TransferFailure DatedFolderFailure(int error) {
  switch (error) {
    case EEXIST:
    case ENOTDIR:
    case ELOOP:
      return TransferFailure::kDatedFolderTaken;
    case ENOSPC:
    case EDQUOT:
      return TransferFailure::kDiskFull;
    case ENAMETOOLONG:
      return TransferFailure::kPathTooLong;
    case EACCES:
    case EPERM:
    case EROFS:
      return TransferFailure::kFolderNotWritable;
    default:
      return TransferFailure::kDiskWrite;
  }
}

}  // namespace

struct CCameraSession::CameraItem {
  CDHandle volume = 0;
  CDHandle handle = 0;
  CDResult described = CD_OK;  ///< what describing it gave; the fields below need CD_OK
  bool flagged = false;        ///< marked to be copied or deleted
  bool nameFits = false;       ///< the camera's name ended inside its field
  ItemKind kind = ItemKind::kImage;
  std::uint64_t sizeBytes = 0;
  std::int64_t modifiedTime = 0;
  std::string name;  ///< the file name on the camera

  /// Described and flagged: an item the walks deal with.
  bool Selected() const { return described == CD_OK && flagged; }
};

struct CCameraSession::CameraListing {
  CDHandle source = 0;  ///< the open camera; 0 once closed
  Capacity capacity;
  bool anyCard = false;            ///< a card's information could be read
  bool anyItems = false;           ///< a card's items could be listed
  std::int64_t reportedItems = 0;  ///< the cards' own count of their items
  std::vector<CameraItem> items;   ///< all cards' items, in the camera's order

  CameraListing() = default;
  CameraListing(const CameraListing&) = delete;
  CameraListing& operator=(const CameraListing&) = delete;
  ~CameraListing() { Close(); }

  void Close() {
    if (source != 0) CDCloseSource(std::exchange(source, 0));
  }

  /// Lists the open camera's cards and their items, so that counts, bytes and the upper
  /// bar cover all cards before the first item goes.
  void List() {
    CDHandle volumes = 0;
    if (CDEnumVolumeReset(source, &volumes) != CD_OK) return;
    CDHandle volume = 0;
    while (CDEnumVolumeNext(volumes, &volume) == CD_OK) {
      CDVolumeRecord info{};
      if (CDGetVolumeInfo(volume, &info) != CD_OK) continue;
      anyCard = true;
      capacity.Add(info);
      CDHandle cardItems = 0;
      if (CDEnumImageItemReset(volume, 8, 1, &cardItems) != CD_OK) continue;
      anyItems = true;
      std::int32_t reported = 0;
      CDGetImageItemCount(cardItems, &reported);
      reportedItems += reported;
      CDHandle item = 0;
      while (CDEnumImageItemNext(cardItems, &item) == CD_OK)
        items.push_back(Describe(volume, item));
      CDEnumItemRelease(cardItems);
    }
    CDEnumVolumeRelease(volumes);
  }

  /// The image count: the flagged pictures and movies, their side files not counted, and
  /// what the camera cannot describe, as it was listed as shot.
  int Shot() const {
    int shot = 0;
    for (const CameraItem& item : items)
      if (item.described != CD_OK || (item.flagged && item.kind != ItemKind::kSideFile)) ++shot;
    return shot;
  }

  /// The camera times of the flagged items, in the camera's order, into `times`.
  const std::vector<std::int64_t>& SelectedTimes(std::vector<std::int64_t>& times) const {
    times.clear();
    for (const CameraItem& item : items)
      if (item.Selected()) times.push_back(item.modifiedTime);
    return times;
  }

  std::uint64_t SelectedBytes() const {
    std::uint64_t bytes = 0;
    for (const CameraItem& item : items)
      if (item.Selected()) bytes += item.sizeBytes;
    return bytes;
  }

  /// The iteration every walk shares: `visit(item, index)` for each item in order, the
  /// walk standing at it, until the walk is asked to stop; the walk then stands past the
  /// last item visited.
  template <typename Visit>
  void ForEach(CCameraWalk& walk, Visit visit) const {
    std::size_t index = 0;
    for (; index < items.size() && !walk.StopRequested(); ++index) {
      walk.AtItem(IndexOf(index), items[index].Selected() ? items[index].sizeBytes : 0);
      visit(items[index], index);
    }
    walk.AtItem(IndexOf(index), 0);
  }

private:
  static int IndexOf(std::size_t index) {
    return static_cast<int>(std::min<std::size_t>(index, INT_MAX));
  }

  static CameraItem Describe(CDHandle volume, CDHandle handle) {
    CameraItem item;
    item.volume = volume;
    item.handle = handle;
    CDItemRecord record{};
    item.described = CDGetItemInfo(handle, &record);
    if (item.described != CD_OK) return item;
    item.flagged = (record.flags & CD_ITEM_FLAG_SELECTED) != 0;
    item.kind = KindOf(record);
    item.sizeBytes = record.sizeBytes;
    item.modifiedTime = record.modifiedTime;
    const std::size_t length = strnlen(record.name, sizeof record.name);
    item.nameFits = length < sizeof record.name;
    item.name.assign(record.name, length);
    return item;
  }
};

struct CCameraSession::Standing {
  std::size_t item = 0;  ///< its place in the listing
  std::string group;     ///< see GroupOf
  bool sideFile = false;
  bool found = false;  ///< by the record, or by name, time and size
  bool safe = false;   ///< found, and when read back, as recorded
  std::uint64_t sizeBytes = 0;
};

std::uint32_t TransferProgressCallback(std::uint32_t percent, std::uint32_t /*status*/,
                                       std::uint32_t /*context*/) {
  CCameraWalk* walk = CCameraWalk::Current();
  if (walk != nullptr) walk->ItemProgress(static_cast<int>(percent));
  PumpMessages(32);
  // The events dispatched may start and end walks of their own; this one is still there.
  return walk != nullptr && walk->StopRequested() ? 1u : CD_OK;
}

void PumpMessages(unsigned milliseconds) { CMessagePump::Pump(milliseconds); }

// The worker runs the per-file hook (with the copy's identity), which keeps nothing of the
// session, and notes for the record that a copy's turn is done and what the copy became.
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

std::string CCameraSession::GetDevicePort(int index) const {
  if (!IsValidIndex(index)) return {};
  const char* port = m_deviceRecords[index].port;
  return {port, strnlen(port, CD_DEVICE_PORT_SIZE)};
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
  m_stopRequested.store(false, std::memory_order_relaxed);
  CCameraWalk walk(receiver, m_stopRequested);
  const Outputs outputs{imageCount, freeKB, totalKB};
  if (!download) return erase ? Erase(walk, outputs) : Count(walk, outputs);
  if (!Download(walk, outputs, adjustOrientation)) return false;
  if (!erase) return true;
  m_erased = {};
  // After downloads only what is verified in the folder goes, and nothing once stopped.
  return walk.StopRequested() || EraseCopied(walk, outputs);
}

bool CCameraSession::OpenForWalk(CCameraWalk& walk, CameraListing& camera, Outputs outputs) {
  CDHandle source = 0;
  const CDResult opened = OpenSelectedCamera(source);
  m_lastOpenResult = opened;
  walk.Begin();
  if (Failed16(opened)) {
    Disconnect();
    return false;
  }
  camera.source = source;
  camera.List();
  camera.capacity.Report(outputs.freeKB, outputs.totalKB);
  if (camera.anyItems) outputs.imageCount = camera.Shot();
  walk.SetItems(static_cast<int>(std::min<std::int64_t>(camera.reportedItems, INT_MAX)),
                camera.SelectedBytes());
  return true;
}

bool CCameraSession::Count(CCameraWalk& walk, Outputs outputs) {
  CameraListing camera;
  return OpenForWalk(walk, camera, outputs);
}

bool CCameraSession::Download(CCameraWalk& walk, Outputs outputs, bool adjustOrientation) {
  m_results = {};
  m_orientationWorker.ResetFailures();
  // The record first: the walk needs it before the first item, the folders' files only as
  // the walk reaches them.
  StartTarget(m_imageDirectory);
  // Made before the camera is listed, so the folder's files are read while the camera lists;
  // dated folders are read once the items' times are known; the temporary files that killed
  // transfers left go in the same reading.
  CDatedFolders folders(m_imageDirectory, m_subfolders, m_folderReader,
                        CFolderIndex::Leftovers::kRemove, &m_listings);
  CameraListing camera;
  if (!OpenForWalk(walk, camera, outputs)) return false;
  FinishTarget(camera.source);
  folders.Prepare(camera.SelectedTimes(m_selectedTimes));

  walk.MeasurePace();
  camera.ForEach(walk, [&](const CameraItem& item, std::size_t) {
    if (item.described != CD_OK) {
      // Listed as shot: it counts as not copied, for the camera's reason.
      FailItem(walk, {}, FailureOf(item.described, item.volume), ItemKind::kImage);
    } else if (item.flagged) {
      DownloadItem(item, folders, walk, adjustOrientation);
      // Copies are flushed to the disk while the next picture is read from the camera; a
      // copy to be turned upright goes to the worker as soon as it is named, so turning
      // keeps pace with reading.
      FinishCopies(adjustOrientation ? 0 : kCopiesBeingFlushed, adjustOrientation, walk);
      if (adjustOrientation) RecordTurnedCopies();
    }
  });
  // A copy read again under another name needs its item, so before the camera closes.
  FinishCopies(0, adjustOrientation, walk);
  folders.Flush();
  // After a stop or a failure the bars stay where the transfer got to.
  if (camera.anyCard && !walk.StopRequested() && m_results.Failed() == 0) walk.ShowBars(100, 100);
  camera.Close();

  // A stop asked while the last pictures are turned comes after the last download.
  m_results.stopped = walk.StopRequested();
  if (adjustOrientation) {
    WaitForOrientation();
    // The turned pictures' names are on the disk for good too before the closing message.
    folders.Flush();
    // Pixel memory kept for the next picture goes back once the worker is idle.
    COrientationAdjuster::ReleaseMemory();
  }
  RecordTurnedCopies();
  m_rowOfTurning.clear();
  m_results.notTurned = m_orientationWorker.Failures();
  m_results.byDate = m_subfolders != Subfolders::kNone;
  m_results.datedFolders = m_results.byDate ? folders.Filled() : 0;
  return true;
}

bool CCameraSession::Erase(CCameraWalk& walk, Outputs outputs) {
  m_erased = {};
  CameraListing camera;
  if (!OpenForWalk(walk, camera, outputs)) return false;
  camera.ForEach(walk, [&](const CameraItem& item, std::size_t) {
    // Listed as shot but not described: it counts as not erased, for the camera's reason.
    if (item.described != CD_OK)
      ++m_erased.notErased;
    else if (item.flagged)
      DeleteItem(item);
  });
  return true;
}

bool CCameraSession::EraseCopied(CCameraWalk& walk, Outputs outputs) {
  StartTarget(m_imageDirectory);
  CDatedFolders folders(m_imageDirectory, m_subfolders, m_folderReader,
                        CFolderIndex::Leftovers::kKeep, &m_listings);
  CameraListing camera;
  if (!OpenForWalk(walk, camera, outputs)) return false;
  FinishTarget(camera.source);
  folders.Prepare(camera.SelectedTimes(m_selectedTimes));
  const std::vector<Standing> standings = StandingsIn(folders, camera, CopyCheck::kReadBack, walk);
  const std::vector<bool> erasable = Erasable(standings);
  std::vector<bool> erasableItem(camera.items.size(), false);
  for (std::size_t i = 0; i < standings.size(); ++i) erasableItem[standings[i].item] = erasable[i];

  camera.ForEach(walk, [&](const CameraItem& item, std::size_t index) {
    if (item.described != CD_OK)
      ++m_erased.notErased;
    else if (item.flagged && !erasableItem[index])
      ++m_erased.kept;
    else if (item.flagged)
      DeleteItem(item);
  });
  return true;
}

void CCameraSession::FailItem(CCameraWalk& walk, std::string_view cameraName,
                              TransferFailure reason, ItemKind kind) {
  m_results.Fail(reason, kind);
  walk.Settled({ItemOutcome::Kind::kFailed, cameraName, {}, reason});
}

void CCameraSession::DeleteItem(const CameraItem& item) {
  const bool deleted = CDDeleteImage(item.volume, item.handle) == CD_OK;
  ++(deleted ? m_erased.erased : m_erased.notErased);
  (deleted ? m_erased.erasedKinds : m_erased.notErasedKinds).Add(item.kind);
}

void CCameraSession::StartTarget(const std::string& folder) {
  m_target = {};
  if (m_deviceRecords) {
    const char* name = m_deviceRecords[m_selectedDevice].name;
    m_target.deviceName.assign(name, strnlen(name, CD_DEVICE_NAME_SIZE));
  }
  m_recorded.Start(folder, m_target.deviceName);
}

void CCameraSession::FinishTarget(CDHandle source) {
  CDSourceRecord info{};
  if (CDGetSourceInfo(source, &info) == CD_OK)
    m_target.deviceSerial.assign(info.serial, strnlen(info.serial, sizeof info.serial));
  m_recorded.Finish(m_target.deviceSerial);
  m_target.folder = m_recorded.Folder();
}

std::string_view CCameraSession::ItemPathOf(CDHandle item, ItemPathBuffer& buffer) {
  if (CDGetItemPath(item, buffer.data(), static_cast<std::uint32_t>(buffer.size())) != CD_OK)
    return {};
  return buffer.data();
}

std::optional<CCameraSession::FolderMatch> CCameraSession::FindInFolder(std::string_view itemPath,
                                                                        const CameraItem& item,
                                                                        CDatedFolders& folders) {
  CDatedFolders::Folder& folder = folders.Of(item.modifiedTime);
  // An item the record knows is in its folder only where the record put it, as it was left;
  // a copy the record keeps in another dated folder (or in the chosen folder itself) is not.
  bool recorded = false;
  if (const std::vector<RecordedItemCopy>* copies = m_recorded.CopiesAt(itemPath)) {
    for (const RecordedItemCopy& entry : *copies) {
      if (entry.cameraTime != item.modifiedTime || entry.sizeBytes != item.sizeBytes) continue;
      recorded = true;
      const std::string& name = entry.copy.name;
      if (!name.starts_with(folder.subfolder) ||
          name.find('/', folder.subfolder.size()) != std::string::npos)
        continue;
      if (folder.index->TakeRecordedCopy(std::string_view(name).substr(folder.subfolder.size()),
                                         entry.copy.sizeBytes, entry.copy.modifiedNs))
        return FolderMatch{&entry.copy, {}};
    }
  }
  if (recorded) return std::nullopt;
  if (std::optional<std::string> same =
          folder.index->TakeSamePicture(item.name, item.modifiedTime, item.sizeBytes))
    return FolderMatch{nullptr, folder.subfolder + *same};
  return std::nullopt;
}

bool CCameraSession::CheckFolder(const std::string& folderText, FolderCheck& check,
                                 CopyCheck copies, CProgressReceiver* receiver) {
  check = {};
  std::string folderPath = folderText;
  if (!folderPath.empty() && folderPath.back() != '/') folderPath += '/';
  StartTarget(folderPath);
  CDatedFolders folders(folderPath, m_subfolders, m_folderReader, CFolderIndex::Leftovers::kKeep,
                        &m_listings);
  CDHandle source = 0;
  if (!m_deviceRecords || Failed16(OpenSelectedCamera(source))) return false;
  CameraListing camera;
  camera.source = source;
  FinishTarget(source);
  camera.List();
  folders.Prepare(camera.SelectedTimes(m_selectedTimes));
  check.freeBytes = folders.FreeBytes();
  CCameraWalk walk(receiver, m_stopRequested);
  CountStandings(StandingsIn(folders, camera, copies, walk), check);
  return true;
}

std::vector<CCameraSession::Standing> CCameraSession::StandingsIn(CDatedFolders& folders,
                                                                  const CameraListing& camera,
                                                                  CopyCheck copies,
                                                                  CCameraWalk& walk) {
  std::vector<Standing> standings;
  std::vector<CopyToVerify> toVerify;
  for (std::size_t i = 0; i < camera.items.size(); ++i) {
    const CameraItem& item = camera.items[i];
    if (!item.Selected()) continue;
    ItemPathBuffer path;
    const std::string_view itemPath = ItemPathOf(item.handle, path);
    const std::optional<FolderMatch> match = FindInFolder(itemPath, item, folders);
    standings.push_back({i, GroupOf(itemPath.empty() ? item.name : std::string(itemPath)),
                         item.kind == ItemKind::kSideFile, match.has_value(), match.has_value(),
                         item.sizeBytes});
    if (match && match->recorded && copies == CopyCheck::kReadBack)
      toVerify.push_back({folders.ChosenFolder() + std::string(match->Name()),
                          match->recorded->copyHash, match->recorded->sizeBytes,
                          standings.size() - 1});
  }
  folders.EndReading();  // their reading thread is needed for the copies

  const std::vector<bool> intact = ReadBack(toVerify, walk);
  for (std::size_t i = 0; i < toVerify.size(); ++i)
    if (!intact[i]) standings[toVerify[i].standing].safe = false;
  return standings;
}

std::vector<bool> CCameraSession::ReadBack(const std::vector<CopyToVerify>& copies,
                                           CCameraWalk& walk) {
  std::vector<bool> intact(copies.size(), false);
  if (copies.empty()) return intact;
  VerifyProgress progress;
  std::uint64_t totalBytes = 0;
  for (const CopyToVerify& copy : copies) totalBytes += copy.sizeBytes;
  std::future<void> read = m_folderReader.Post(std::packaged_task<void()>([&] {
    for (std::size_t i = 0; i < copies.size(); ++i) {
      progress.currentDone.store(0, std::memory_order_relaxed);
      progress.currentSize.store(copies[i].sizeBytes, std::memory_order_relaxed);
      progress.index.store(i, std::memory_order_relaxed);
      intact[i] = CopyIsIntact(copies[i].path, copies[i].hash, progress);
      progress.bytesBefore.fetch_add(copies[i].sizeBytes, std::memory_order_relaxed);
    }
  }));
  // The window answers while the copies are read; the bars show how far the reading is.
  do {
    const std::uint64_t before = progress.bytesBefore.load(std::memory_order_relaxed);
    const std::uint64_t done = progress.currentDone.load(std::memory_order_relaxed);
    const std::uint64_t size = progress.currentSize.load(std::memory_order_relaxed);
    WalkProgress reading;
    reading.itemIndex = static_cast<int>(
        std::min<std::size_t>(progress.index.load(std::memory_order_relaxed), INT_MAX));
    reading.itemCount = static_cast<int>(std::min<std::size_t>(copies.size(), INT_MAX));
    reading.bytesDone = std::min(before + done, totalBytes);
    reading.bytesTotal = totalBytes;
    reading.itemsPercent =
        totalBytes == 0 ? 0 : static_cast<int>(reading.bytesDone * 100 / totalBytes);
    reading.itemPercent = size == 0 ? 0 : static_cast<int>(std::min(done, size) * 100 / size);
    walk.Show(reading);
    PumpMessages(32);
  } while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
  read.get();
  walk.Show(WalkProgress{});
  return intact;
}

void CCameraSession::WaitForOrientation() {
  while (!m_orientationWorker.WaitUntilDone(10)) PumpMessages(32);
}

void CCameraSession::DownloadItem(const CameraItem& item, CDatedFolders& folders, CCameraWalk& walk,
                                  bool adjustOrientation) {
  // The name comes from the camera: it must name one file inside the image directory.
  if (!item.nameFits || !IsSafeFileName(item.name)) {
    FailItem(walk, item.name, TransferFailure::kUnsafeName, item.kind);
    return;
  }
  ItemPathBuffer path;
  const std::string_view itemPath = ItemPathOf(item.handle, path);
  if (const std::optional<FolderMatch> match = FindInFolder(itemPath, item, folders)) {
    m_results.AlreadyThere(item.kind);
    // A copy whose turn an earlier transfer did not finish (it was killed) is turned now,
    // while it still holds what that transfer recorded.
    if (adjustOrientation && match->recorded != nullptr && match->recorded->turnPending) {
      folders.Of(item.modifiedTime).turned = true;
      TurnLater(std::string(m_imageDirectory) + std::string(match->Name()), *match->recorded,
                {m_target.deviceName, m_target.deviceSerial, std::string(itemPath),
                 item.modifiedTime, item.sizeBytes});
    }
    walk.Settled({ItemOutcome::Kind::kAlreadyThere, item.name, match->Name()});
    return;
  }
  CDatedFolders::Folder& folder = folders.Of(item.modifiedTime);
  if (!folders.Make(folder)) {
    FailItem(walk, item.name, DatedFolderFailure(folder.makeError), item.kind);
    return;
  }
  PendingCopy copy;
  copy.folder = &folder;
  copy.volume = item.volume;
  copy.item = item.handle;
  copy.kind = item.kind;
  copy.cameraName = item.name;
  copy.identity = {m_target.deviceName, m_target.deviceSerial, std::string(itemPath),
                   item.modifiedTime, item.sizeBytes};
  const CDResult started = StartCopy(copy, walk);
  if (started == CD_ERR_CANCELLED) return;  // stopped: neither copied nor failed
  if (started != CD_OK) {
    FailItem(walk, item.name, FailureOf(started, item.volume), copy.kind);
    return;
  }
  // The picture is read whole; its flush to the disk goes on beside the next pictures. A stop
  // asked now comes too late for it: it is named all the same.
  const std::uint64_t sizeBytes = copy.identity.sizeBytes;
  m_pendingCopies.push_back(std::move(copy));
  walk.Copied(sizeBytes);
  TransferProgressCallback(100, 0, 0);
}

CDResult CCameraSession::StartCopy(PendingCopy& copy, CCameraWalk& walk) {
  CFolderIndex& folder = *copy.folder->index;
  if (CDOpenImage(copy.item) != CD_OK) return CD_ERR_DEVICE_FAILED;
  CDHandle picture = 0;
  CDResult started = CD_ERR_DEVICE_FAILED;
  if (CDGetPicture(copy.item, &picture) == CD_OK) {
    copy.name = folder.FreeName(copy.cameraName);
    copy.path = copy.folder->Path() + copy.name;
    if (copy.path.size() >= kPathSize) {
      started = CD_ERR_NAME_TOO_LONG;
    } else {
      const CDDestinationRecord destination{0, copy.path.c_str()};
      walk.Reading(copy.identity.sizeBytes);
      // The callback finds the walk as the thread's current one; the context is unused.
      started = CDStartImageData(picture, &destination, TransferProgressCallback, 0, &copy.pending);
    }
  }
  CDCloseImage(copy.item);
  // The name is this walk's while the copy is flushed, so the next picture takes another.
  if (started == CD_OK) folder.AddTaken(copy.name);
  return started;
}

void CCameraSession::FinishCopies(std::size_t keep, bool adjustOrientation, CCameraWalk& walk) {
  while (m_pendingCopies.size() > keep) {
    PendingCopy copy = std::move(m_pendingCopies.front());
    m_pendingCopies.pop_front();
    FinishCopy(copy, adjustOrientation, walk);
  }
}

CDResult CCameraSession::FinishPending(PendingCopy& copy) {
  CDCopyRecord info{};
  if (CDGetCopyInfo(copy.pending, &info) == CD_OK)
    std::memcpy(copy.hash.data(), info.hash, copy.hash.size());
  return CDFinishImageData(copy.pending);
}

void CCameraSession::FinishCopy(PendingCopy& copy, bool adjustOrientation, CCameraWalk& walk) {
  CDResult named = FinishPending(copy);
  // Another program may take the chosen name meanwhile; a copy never replaces a file, so the
  // picture is read again under the next free name.
  for (int attempt = 1; named == CD_ERR_DESTINATION && attempt < kNameAttempts; ++attempt) {
    if (!NameTaken(copy.path)) break;  // the folder itself refused
    named = StartCopy(copy, walk);
    if (named == CD_OK) named = FinishPending(copy);
  }
  if (named == CD_ERR_CANCELLED) return;  // stopped: neither copied nor failed
  if (named == CD_ERR_DESTINATION && NameTaken(copy.path)) {
    FailItem(walk, copy.cameraName, TransferFailure::kNamesTaken, copy.kind);
    return;
  }
  if (named != CD_OK) {
    FailItem(walk, copy.cameraName, FailureOf(named, copy.volume), copy.kind);
    return;
  }
  m_results.Copied(copy.kind);
  copy.folder->filled = true;
  const bool renamed = copy.name != copy.cameraName;
  if (renamed) ++m_results.renamed;
  walk.Settled({renamed ? ItemOutcome::Kind::kRenamed : ItemOutcome::Kind::kCopied, copy.cameraName,
                copy.name});
  const std::int64_t row = RecordCopy(copy, adjustOrientation);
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

void CCameraSession::TurnLater(std::string path, const RecordedCopy& recorded,
                               CameraItemIdentity item) {
  const std::optional<fileio::FileIdentity> file = fileio::FileIdentity::OfName(path.c_str());
  if (!file) return;
  m_rowOfTurning[path] = {std::move(item), recorded.id};
  m_orientationWorker.Submit(std::move(path), *file, recorded.copyHash);
}

std::int64_t CCameraSession::RecordCopy(const PendingCopy& copy, bool toBeTurned) {
  struct stat info {};
  if (copy.identity.itemPath.empty() || ::stat(copy.path.c_str(), &info) != 0) return 0;
  RecordedCopy recorded;
  recorded.folder = m_target.folder;
  recorded.name = copy.folder->subfolder + copy.name;
  recorded.sizeBytes = static_cast<std::uint64_t>(info.st_size);
  recorded.modifiedNs = ModifiedNs(info);
  recorded.itemHash = copy.hash;
  recorded.copyHash = copy.hash;
  // Until the worker is done with it: a transfer killed meanwhile leaves it to the next.
  recorded.turnPending = toBeTurned;
  return m_recorded.Add(copy.identity, recorded);
}

void CCameraSession::NoteTurned(const char* path, const fileio::FileIdentity& copy) {
  TurnedCopy turned;
  turned.path = path;
  const fileio::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &info) != 0) return;
  // A turn replaces the file whole; a copy that needed none is what the record holds already.
  turned.replaced = fileio::FileIdentity::Of(info) != copy;
  if (turned.replaced) {
    const std::optional<fileio::ContentDigest> hash = fileio::HashFile(fd.Get());
    if (!hash) return;
    turned.sizeBytes = static_cast<std::uint64_t>(info.st_size);
    turned.modifiedNs = ModifiedNs(info);
    turned.hash = *hash;
  }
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
    if (copy.replaced)
      m_recorded.Update(item, id, copy.sizeBytes, copy.modifiedNs, copy.hash);
    else
      m_recorded.MarkTurned(item, id);
    m_rowOfTurning.erase(row);
  }
}
