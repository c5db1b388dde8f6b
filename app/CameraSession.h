#pragma once

#include "CameraWalk.h"
#include "DatedFolders.h"
#include "FolderListings.h"
#include "ImportRecord.h"
#include "OrientationWorker.h"
#include "ProgressReceiver.h"
#include "RecordedCopies.h"
#include "TaskThread.h"
#include "TransferResults.h"
#include "cdsdk/cdsdk.h"

#include <array>
#include <atomic>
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
/// count, download or delete them. Runs on the user-interface thread only, but RequestStop.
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
  /// The port of the camera at `index` as its backend names it ("usb:001,004", a simulated
  /// camera's folder), whole; "" for an index that is not valid.
  std::string GetDevicePort(int index) const;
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
  /// Sorts what later walks copy into dated subfolders of the image directory (see
  /// DatedSubfolder), the date being each item's time as the camera lists it, in local
  /// time; kNone (the default) copies into the image directory itself. With subfolders,
  /// "the folder" of an item is its dated folder, for every walk and CheckFolder: there it
  /// is looked for, named, recorded, counted and flushed.
  void SetSubfolders(Subfolders layout) { m_subfolders = layout; }
  Subfolders GetSubfolders() const { return m_subfolders; }

  /// The Transfer, Erase and counting commands, one walk over the selected camera's cards
  /// and items each. Every walk writes the image count (the flagged pictures and movies) and
  /// the memory figures in KB, each summed over the cards (-1 and -1 when a figure does not
  /// fit an int); outputs are written only where a card supplies them. `receiver` (may be
  /// null) gets 0/0 at the start. False only when the camera could not be opened; the
  /// session is then disconnected.
  /// - No flags: counts.
  /// - `download`: copies every flagged item into the image directory, showing on
  ///   `receiver` the share of all cards' items and the current item, and 100/100 at a
  ///   complete end. A picture already in the folder (see CFolderIndex) is not downloaded
  ///   again; a file of the same name holding something else is kept and the picture gets a
  ///   "(n)" name. `adjustOrientation` turns each picture this walk wrote upright: on a
  ///   worker thread while the next one downloads, and all of them before the walk returns
  ///   (window events are dispatched meanwhile). RequestStop ends it early. The folder is
  ///   flushed to the disk before the walk returns, after the last turned picture.
  /// - `erase`: deletes every flagged item.
  /// - Both: downloads, then deletes from the camera only the items whose copies are
  ///   verified in the folder as CheckFolder with kReadBack verifies them (and a picture or
  ///   movie only with its side files); a stopped download deletes nothing.
  bool ProcessImages(int& imageCount, int& freeKB, int& totalKB, bool download, bool erase,
                     bool adjustOrientation, CProgressReceiver* receiver);

  /// The per-file hook after a download: turns the picture upright. A downloading walk runs
  /// the same turning on the orientation worker's thread, touching no member of the session,
  /// and only while the copy's name still refers to the file it wrote; its result counts in
  /// the transfer's results (notTurned).
  bool AdjustOrientation(const char* path);

  /// How many flagged items the last downloading walk could not write: the camera refused
  /// them, the copy failed, or the name was refused (a separator, a leading '.', a control
  /// character, empty, or too long for the folder).
  int GetFailedDownloads() const { return m_results.Failed(); }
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

  /// Asks the walk under way (from a window event it dispatches, or from another thread) to
  /// abandon the current download, leaving no file under its name, and to go no further;
  /// nothing more is deleted either. Pictures already written stay, and are turned when
  /// asked for. The next walk starts afresh.
  void RequestStop() { m_stopRequested.store(true, std::memory_order_relaxed); }

private:
  /// The selected camera open, with its cards and their items listed: what every walk goes
  /// over. Closes the camera when it goes.
  struct CameraListing;
  /// One item of the listing.
  struct CameraItem;
  /// How one flagged item stands against a folder.
  struct Standing;
  /// Where a walk writes the image count and the memory figures.
  struct Outputs {
    int& imageCount;
    int& freeKB;
    int& totalKB;
  };
  /// The camera and the folder a walk compares and records against.
  struct WalkTarget {
    std::string deviceName;
    std::string deviceSerial;
    std::string folder;  ///< the folder's canonical path, ending with '/'
  };
  /// A file of the folder that holds an item already.
  struct FolderMatch {
    /// The record's copy when the record said so, else null; valid until the next change
    /// of m_recorded.
    const RecordedCopy* recorded = nullptr;
    std::string found;  ///< the file found by name, time and size, without a record of it
    /// Relative to the chosen folder: its dated folder and its name.
    std::string_view Name() const { return recorded != nullptr ? recorded->name : found; }
  };
  /// A recorded copy to be read back and compared.
  struct CopyToVerify {
    std::string path;
    fileio::ContentDigest hash{};
    std::uint64_t sizeBytes = 0;
    std::size_t standing = 0;  ///< the standing of the item it holds
  };
  /// A copy the worker is done with, as it was left.
  struct TurnedCopy {
    std::string path;
    bool replaced = false;  ///< turned; else it needed no turn and the fields below are unset
    std::uint64_t sizeBytes = 0;
    std::int64_t modifiedNs = 0;
    fileio::ContentDigest hash{};
  };

  /// The jobs of ProcessImages, one walk each.
  bool Count(CCameraWalk& walk, Outputs outputs);
  bool Download(CCameraWalk& walk, Outputs outputs, bool adjustOrientation);
  bool Erase(CCameraWalk& walk, Outputs outputs);
  /// Deletes the flagged items whose copies are verified in the image directory.
  bool EraseCopied(CCameraWalk& walk, Outputs outputs);
  /// Opens and lists the selected camera for a walk of ProcessImages: notes the result of
  /// opening, shows 0/0, writes the outputs and tells `walk` the items. False (the session
  /// disconnected) when the camera could not be opened.
  bool OpenForWalk(CCameraWalk& walk, CameraListing& camera, Outputs outputs);
  /// How each flagged item of `camera` stands against its folder of `folders`, whose
  /// indexes were started before the camera was opened or once it was listed; with
  /// kReadBack, recorded copies are read back, after the indexes are ended (their thread
  /// reads them), while `walk` shows how far.
  std::vector<Standing> StandingsIn(CDatedFolders& folders, const CameraListing& camera,
                                    CopyCheck copies, CCameraWalk& walk);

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
  /// Finds and takes the file of the item's folder that holds the item at `itemPath`
  /// already, by the record or, with no record of it in that folder, by name, camera time
  /// and size.
  std::optional<FolderMatch> FindInFolder(std::string_view itemPath, const CameraItem& item,
                                          CDatedFolders& folders);
  /// Runs on the orientation worker after a successful turn of the file `copy` at `path`:
  /// notes that its turn is done and, when the turn replaced it, what the copy now is.
  void NoteTurned(const char* path, const fileio::FileIdentity& copy);
  /// Brings the record up to date with the copies turned since the last call.
  void RecordTurnedCopies();
  /// Reads the copies back on the folder reader's thread and tells which still hold what
  /// was recorded, dispatching window events and showing the reading through `walk`.
  std::vector<bool> ReadBack(const std::vector<CopyToVerify>& copies, CCameraWalk& walk);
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
    CDatedFolders::Folder* folder = nullptr;  // where it goes
    CDHandle pending = 0;
    fileio::ContentDigest hash{};  // of the data read, once it is complete
  };
  /// Starts copying the item unless the folder holds it already; the copy joins
  /// m_pendingCopies. With `adjustOrientation`, a recorded copy found there whose turn was
  /// cut short is turned.
  void DownloadItem(const CameraItem& item, CDatedFolders& folders, CCameraWalk& walk,
                    bool adjustOrientation);
  /// Hands the recorded copy at `path` of `item` to the worker, to be turned while it holds
  /// what was recorded.
  void TurnLater(std::string path, const RecordedCopy& recorded, CameraItemIdentity item);
  /// Reads `copy`'s picture into an unnamed file under the first free name of its folder.
  CDResult StartCopy(PendingCopy& copy, CCameraWalk& walk);
  /// Takes the copy's hash and waits for its naming.
  static CDResult FinishPending(PendingCopy& copy);
  /// Waits for the oldest copies until at most `keep` are being flushed, and counts them.
  void FinishCopies(std::size_t keep, bool adjustOrientation, CCameraWalk& walk);
  void FinishCopy(PendingCopy& copy, bool adjustOrientation, CCameraWalk& walk);
  /// Keeps the named copy in the import record, as not turned yet when `toBeTurned`; its
  /// row's id, or 0.
  std::int64_t RecordCopy(const PendingCopy& copy, bool toBeTurned);
  /// Counts an item that could not be copied and tells `walk`.
  void FailItem(CCameraWalk& walk, std::string_view cameraName, TransferFailure reason,
                ItemKind kind);
  /// Deletes the item from the camera and counts it.
  void DeleteItem(const CameraItem& item);

  bool m_connected = false;
  int m_deviceCount = 0;
  int m_selectedDevice = 0;
  char m_deviceName[64] = {};
  char m_imageDirectory[260] = {};
  Subfolders m_subfolders = Subfolders::kNone;
  std::unique_ptr<CDDeviceRecord[]> m_deviceRecords;
  TransferResults m_results;
  EraseResults m_erased;
  CDResult m_lastOpenResult = CD_OK;
  CDesktopMounts* m_desktopMounts = nullptr;
  std::uint32_t m_deviceGeneration = 0;
  std::atomic<bool> m_stopRequested{false};  // for the walk under way; each walk clears it
  // The destination's listings from one walk to the next; declared before m_folderReader,
  // which ends first.
  CFolderListings m_listings;
  // Reads the destination folder and the import record while the camera is listed; declared
  // before what its jobs fill, which waits for them as it goes.
  CTaskThread m_folderReader;
  CRecordedCopies m_recorded{m_folderReader};
  WalkTarget m_target;  // of the walk under way
  // The walk's item times for its dated folders, kept from walk to walk: allocating a few
  // kilobytes anew makes the allocator tidy up all the small blocks freed meanwhile.
  std::vector<std::int64_t> m_selectedTimes;
  // Copies the worker turned, waiting to be recorded; filled on the worker's thread, so
  // declared before the worker, which turns what is left when it goes.
  std::mutex m_turnedMutex;
  std::vector<TurnedCopy> m_turned;
  // Copies handed to the worker: path -> the item and the record's row.
  std::unordered_map<std::string, std::pair<CameraItemIdentity, std::int64_t>> m_rowOfTurning;
  COrientationWorker m_orientationWorker;
  std::deque<PendingCopy> m_pendingCopies;
};

/// The SDK's download callback: shows the calling thread's current walk (see
/// CCameraWalk::Current) with `percent` of its current item, then dispatches pending window
/// events for at most 32 ms. Returns 0 to go on, or 1 once that walk was asked to stop.
/// `status` and `context` are not used.
std::uint32_t TransferProgressCallback(std::uint32_t percent, std::uint32_t status,
                                       std::uint32_t context);

/// Dispatches the thread's pending window events for at most about `milliseconds`, returning
/// as soon as none is pending.
void PumpMessages(unsigned milliseconds);
