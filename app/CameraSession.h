#pragma once

#include "ImportRecord.h"
#include "OrientationWorker.h"
#include "ProgressReceiver.h"
#include "RecordedCopies.h"
#include "TaskThread.h"
#include "TransferResults.h"
#include "cdsdk/cdsdk.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CCameraLocation;
class CDesktopMounts;
class CFolderIndex;

/// How the camera's flagged pictures and movies stand against a folder, before a transfer
/// or an erase. A picture is safely in the folder when the import record says it was copied
/// to a file that still has the recorded size and time, or, with no record of it there,
/// when a file of its name (or a "(n)" copy of it) has its camera time to the second and
/// its size; and when each of its side files is, too.
struct FolderCheck {
  int pictures = 0;                    ///< flagged pictures and movies on the camera
  int notInFolder = 0;                 ///< of those, the ones not safely in the folder
  std::uint64_t bytesNotInFolder = 0;  ///< what copying those and their side files needs
  std::uint64_t freeBytes = 0;         ///< room left in the folder's file system
};

/// How far CheckFolder looks at recorded copies.
enum class CopyCheck {
  kByRecord,  ///< size and time as recorded: reads no file
  kReadBack,  ///< also reads each recorded copy back and compares its content hash
};

/// Pixferry's contact with the cameras: starts and finishes the camera SDK, keeps the list
/// of connected cameras and the selected one, and walks the selected camera's pictures to
/// count, download or delete them. Runs on the user-interface thread only.
class CCameraSession {
public:
  CCameraSession();
  /// Turns downloaded pictures with `turn` instead of AdjustOrientation (tests watch or hold
  /// the turning with it).
  explicit CCameraSession(COrientationWorker::TurnFunction turn);
  /// Releases no SDK resource: the owner calls Disconnect first.
  virtual ~CCameraSession();

  bool IsConnected() const { return m_connected; }
  int GetDeviceCount() const { return m_deviceCount; }
  /// The index of the camera that walks open.
  int GetSelectedDevice() const { return m_selectedDevice; }

  /// Starts the SDK and lists the connected cameras. True when at least one is listed; with
  /// none the SDK is finished again. Only called while not connected.
  bool Connect();
  /// Forgets the cameras and the selection and finishes the SDK; keeps the image directory.
  /// Always true.
  bool Disconnect();

  /// The name of the camera at `index`, or "" for an index that is not valid. Points into
  /// this session's buffer, valid until the next call; names are cut to 63 bytes.
  const char* GetDeviceName(int index);
  /// Makes the camera at `index` the one that walks open; false (selection kept) for an
  /// index that is not valid.
  bool SelectDevice(int index);
  /// The index of the listed camera that `location` names most closely, or -1.
  int FindDevice(const CCameraLocation& location) const;
  /// A camera the desktop's file system holds is released through `mounts` (kept by the
  /// caller, may be null) when opening it finds it busy, and opened again.
  void SetDesktopMounts(CDesktopMounts* mounts) { m_desktopMounts = mounts; }
  /// Cheap check, no detection: true when the connected cameras may have changed since they
  /// were listed.
  bool CamerasMayHaveChanged();
  /// Lists the connected cameras again without restarting the SDK; the selected camera
  /// stays selected under its new index. False when the selected camera is no longer
  /// listed; the session is then disconnected.
  bool RelistDevices();

  /// Sets the destination folder of downloads; it should end with '/', as the file name is
  /// appended directly. False (folder kept) for null, "" or 260 characters and more.
  bool SetImageDirectory(const char* folder);

  /// One walk over the selected camera's volumes and items. Counting (no flags) writes the
  /// image count and the memory figures in KB, each summed over the cards (-1 and -1 when a
  /// figure does not fit an int); `download` copies every flagged item into the image
  /// directory, `erase` deletes every flagged item, `adjustOrientation` turns each picture
  /// this walk wrote upright: on a worker thread while the next one downloads, and all of
  /// them before the walk returns (window events are dispatched meanwhile). RequestStop ends
  /// a downloading walk early. Outputs are written only where a volume supplies them.
  /// A picture already in the folder (see CFolderIndex) is not downloaded again; a file of
  /// the same name holding something else is kept and the picture gets a "(n)" name. The
  /// folder is flushed to the disk before the walk returns, after the last turned picture.
  /// `receiver` (may be null) gets 0/0 at the start and, when downloading, the share of all cards'
  /// items and 100/100 at the end. False only when the camera could not be opened; the session is
  /// then disconnected.
  bool ProcessImages(int& imageCount, int& freeKB, int& totalKB, bool download, bool erase,
                     bool adjustOrientation, CProgressReceiver* receiver);

  /// The per-file hook after a download: turns the picture upright. A downloading walk runs
  /// the same turning on the orientation worker's thread, touching no member of the session,
  /// and only while the copy's name still refers to the file it wrote; its result counts in
  /// GetFailedOrientations.
  bool AdjustOrientation(const char* path);

  /// How many flagged items the last downloading walk could not write: the camera refused
  /// them, the copy failed, or the name was refused (a separator, a leading '.', a control
  /// character, empty, or too long for the folder).
  int GetFailedDownloads() const { return m_results.Failed(); }
  /// How many pictures the last downloading walk wrote into the image directory.
  int GetCopiedDownloads() const { return m_results.copied; }
  /// How many pictures the last downloading walk wrote but could not turn upright.
  int GetFailedOrientations() const { return m_results.notTurned; }
  /// What the last downloading walk did.
  const TransferResults& GetTransferResults() const { return m_results; }
  /// What the last erasing walk did.
  const EraseResults& GetEraseResults() const { return m_erased; }

  /// Compares the selected camera's flagged pictures with `folder` (ending with '/') without
  /// downloading anything. With kReadBack a recorded copy whose content changed since it
  /// was made counts as not in the folder; the copies are read on a thread of the session's
  /// while `receiver` (may be null) shows how far the reading is and window events are
  /// dispatched. False when the camera cannot be opened.
  bool CheckFolder(const std::string& folder, FolderCheck& check,
                   CopyCheck copies = CopyCheck::kByRecord, CProgressReceiver* receiver = nullptr);
  /// What opening the camera gave in the last walk (CD_OK when it opened).
  CDResult GetLastOpenResult() const { return m_lastOpenResult; }

  /// Asks the downloading walk under way (called from a window event it dispatches) to
  /// abandon the current download, leaving no file under its name, and to go no further.
  /// Pictures already written stay, and are turned when asked for.
  static void RequestStop();
  /// True when the last downloading walk ended early on RequestStop.
  bool WasStopped() const { return m_results.stopped; }

private:
  /// The camera and the folder a walk compares and records against.
  struct WalkTarget {
    std::string deviceName;
    std::string deviceSerial;
    std::string folder;  ///< the folder's canonical path, ending with '/'
  };
  /// A file of the folder that holds an item already.
  struct FolderMatch {
    std::string name;
    /// The record's copy when the record said so, else null; valid until the next change
    /// of m_recorded.
    const RecordedCopy* recorded = nullptr;
  };
  /// A recorded copy to be read back and compared.
  struct CopyToVerify {
    std::string path;
    fileio::ContentDigest hash{};
    std::uint64_t sizeBytes = 0;
    std::size_t item = 0;  ///< the item it holds, as the check counts them
  };
  /// A copy turned on the worker thread, as it was left.
  struct TurnedCopy {
    std::string path;
    std::uint64_t sizeBytes = 0;
    std::int64_t modifiedNs = 0;
    fileio::ContentDigest hash{};
  };

  bool IsValidIndex(int index) const;
  /// Starts a walk's target: the selected camera's name and the folder, and what the record
  /// knows of them, read beside the walk while the camera is opened and listed.
  void StartTarget(const std::string& folder);
  /// Completes it once the camera is open: its serial number, and the record's copies.
  void FinishTarget(CDHandle source);
  /// Room for an item's path on the camera.
  using ItemPathBuffer = std::array<char, 4096>;
  /// The item's path on the camera, in `buffer`; "" when the camera does not tell it.
  static std::string_view ItemPathOf(CDHandle item, ItemPathBuffer& buffer);
  /// Finds and takes the file of the folder that holds the item at `itemPath` already, by
  /// the record or, with no record of it in the folder, by name, camera time and size.
  std::optional<FolderMatch> FindInFolder(std::string_view itemPath, const CDItemRecord& record,
                                          CFolderIndex& folder);
  /// Runs on the orientation worker after a turn of the file `copy` at `path`: notes what
  /// the copy now is, when the turn replaced it.
  void NoteTurned(const char* path, const fileio::FileIdentity& copy);
  /// Brings the record up to date with the copies turned since the last call.
  void RecordTurnedCopies();
  /// Reads the copies back on the folder reader's thread and tells which still hold what
  /// was recorded, dispatching window events and showing the reading on `receiver`.
  std::vector<bool> ReadBack(const std::vector<CopyToVerify>& copies, CProgressReceiver* receiver);
  /// Opens the selected camera; one that the desktop's file system holds is released and
  /// opened again.
  CDResult OpenSelectedCamera(CDHandle& source);
  /// Reads the device list into a new block; the count is its size.
  std::unique_ptr<CDDeviceRecord[]> ListDevices(int& count);
  /// Waits for the pictures handed to the orientation worker, dispatching window events.
  void WaitForOrientation();
  /// A picture whose data is complete in an unnamed file, being flushed and named.
  struct PendingCopy {
    CDHandle volume = 0;
    CDHandle item = 0;
    ItemKind kind = ItemKind::kImage;
    CameraItemIdentity identity;
    std::string cameraName;
    std::string name;  // the name chosen in the folder
    std::string path;
    CDHandle pending = 0;
    fileio::ContentDigest hash{};  // of the data read, once it is complete
  };
  /// Starts copying the item unless the folder holds it already; the copy joins
  /// m_pendingCopies.
  void DownloadItem(CDHandle volume, CDHandle item, const CDItemRecord& record,
                    CFolderIndex& folder);
  /// Reads `copy`'s picture into an unnamed file under the first free name of the folder.
  CDResult StartCopy(PendingCopy& copy, CFolderIndex& folder);
  /// Takes the copy's hash and waits for its naming.
  static CDResult FinishPending(PendingCopy& copy);
  /// Waits for the oldest copies until at most `keep` are being flushed, and counts them.
  void FinishCopies(std::size_t keep, bool adjustOrientation, CFolderIndex& folder);
  void FinishCopy(PendingCopy& copy, bool adjustOrientation, CFolderIndex& folder);
  /// Keeps the named copy in the import record; its row's id, or 0.
  std::int64_t RecordCopy(const PendingCopy& copy);

  bool m_connected = false;
  int m_deviceCount = 0;
  int m_selectedDevice = 0;
  char m_deviceName[64] = {};
  char m_imageDirectory[260] = {};
  std::unique_ptr<CDDeviceRecord[]> m_deviceRecords;
  TransferResults m_results;
  EraseResults m_erased;
  CDResult m_lastOpenResult = CD_OK;
  CDesktopMounts* m_desktopMounts = nullptr;
  std::uint32_t m_deviceGeneration = 0;
  CRecordedCopies m_recorded;
  WalkTarget m_target;  // of the walk under way
  // Copies the worker turned, waiting to be recorded; filled on the worker's thread, so
  // declared before the worker, which turns what is left when it goes.
  std::mutex m_turnedMutex;
  std::vector<TurnedCopy> m_turned;
  // Copies handed to the worker: path -> the item and the record's row.
  std::unordered_map<std::string, std::pair<CameraItemIdentity, std::int64_t>> m_rowOfTurning;
  COrientationWorker m_orientationWorker;
  CTaskThread m_folderReader;  // reads the destination folder while the camera is listed
  std::deque<PendingCopy> m_pendingCopies;
};

/// The SDK's download callback: moves the receiver's bars (overall share of the camera's
/// items finished before the current one, and `percent` of the current one), then
/// dispatches pending window events for at most 32 ms. Returns 0 to go on, or 1 once a stop
/// was requested.
std::uint32_t TransferProgressCallback(std::uint32_t percent, std::uint32_t status,
                                       std::uint32_t context);

/// Dispatches the thread's pending window events for at most about `milliseconds`, returning
/// as soon as none is pending.
void PumpMessages(unsigned milliseconds);
