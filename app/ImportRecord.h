#pragma once

#include "fileio/ContentHash.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

/// A camera item as the import record knows it: where it came from, and what it was then.
struct CameraItemIdentity {
  std::string deviceName;    ///< the camera's or card's name as listed
  std::string deviceSerial;  ///< its serial number or volume identity; "" where it has none
  std::string itemPath;      ///< the item's path on the device
  std::int64_t cameraTime = 0;
  std::uint64_t sizeBytes = 0;
};

/// One copy the record keeps.
struct RecordedCopy {
  std::int64_t id = 0;               ///< given by Add
  std::string folder;                ///< the folder's canonical path, ending with '/'
  std::string name;                  ///< the copy's file name in it, after its dated folder, if any
  std::uint64_t sizeBytes = 0;       ///< the copy as it was left: after any turning
  std::int64_t modifiedNs = 0;       ///< its modification time, nanoseconds since 1970 UTC
  fileio::ContentDigest itemHash{};  ///< of the data as the camera gave it
  fileio::ContentDigest copyHash{};  ///< of the copy as it was left (turned copies differ)
  /// The copy is to be turned upright and was not yet (the turning was cut short); copies
  /// recorded before the record knew this count as done.
  bool turnPending = false;
};

/// A copy the record keeps, with the item it was made of.
struct RecordedImport {
  CameraItemIdentity item;
  RecordedCopy copy;
};

/// What Pixferry imported, so that "already in the folder" rests on facts: one row per copy
/// it made, in a SQLite database in the user's state folder. Write-ahead logging lets
/// another Pixferry read while this one writes, a busy timeout makes them queue, and each
/// change is a transaction of its own. A damaged database is moved aside with a message on
/// standard error and a new one is started; where none can be had, the record finds and
/// keeps nothing, and transfers go on without it. Used on one thread.
class CImportRecord {
public:
  /// `$XDG_STATE_HOME/pixferry/imports.db`, `~/.local/state/pixferry/imports.db` without it.
  static std::string DefaultPath();

  /// Opens the record at `path`, making it and its folder (private to the user) when
  /// missing. A database of another program or of a newer Pixferry is left as it is, and
  /// not used.
  explicit CImportRecord(std::string path = DefaultPath());
  ~CImportRecord();
  CImportRecord(const CImportRecord&) = delete;
  CImportRecord& operator=(const CImportRecord&) = delete;

  bool IsOpen() const { return m_db != nullptr; }
  const std::string& Path() const { return m_path; }
  /// A number that changes whenever another connection (another Pixferry) changed the
  /// record, or the record was started anew; this object's own changes leave it as it is.
  std::int64_t Version();

  /// Every copy recorded in `folder` (canonical, ending with '/') of an item of the device
  /// named `deviceName`, newest first: one query for a whole walk over the camera. The
  /// items' device names and the copies' folders are left empty: they are the ones asked for.
  std::vector<RecordedImport> ImportsIn(const std::string& folder, const std::string& deviceName);
  /// Keeps a copy of `item`; its id, or 0 when it could not be kept.
  std::int64_t Add(const CameraItemIdentity& item, const RecordedCopy& copy);
  /// The copy `id` was rewritten (turned upright): its size, time and hash now; its turn
  /// is done.
  bool UpdateCopy(std::int64_t id, std::uint64_t sizeBytes, std::int64_t modifiedNs,
                  const fileio::ContentDigest& copyHash);
  /// The copy `id` needed no turn: its turn is done.
  bool MarkTurned(std::int64_t id);

private:
  void Open();
  /// Sets the schema up in a blank database and brings an earlier version's up to date;
  /// false when the database is not one to use.
  bool PrepareSchema();
  /// After a failed statement: a damaged database is moved aside and a new one opened.
  void CheckDamage();
  void Close();

  std::string m_path;
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_versionStatement = nullptr;  // kept for Version, compiled at its first call
  std::int64_t m_opened = 0;  // how often a database was opened: a new one starts anew
};
