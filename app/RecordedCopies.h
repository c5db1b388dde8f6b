#pragma once

#include "ImportRecord.h"
#include "TaskThread.h"

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

/// A recorded copy with the camera's time and size of the item it was made of.
struct RecordedItemCopy {
  std::int64_t cameraTime = 0;
  std::uint64_t sizeBytes = 0;
  RecordedCopy copy;
};

/// What the import record holds of one camera's items in one folder, for the walks over
/// the camera: read in one query on a task thread while the camera is opened and listed,
/// kept between walks while the record stays as this program left it, and kept up to date
/// with what this program records. Used on one thread, but for the reader's jobs.
class CRecordedCopies {
public:
  /// The record is opened at the first Start, by a job on `reader`, which reads the record
  /// (and asks whether it changed) beside the caller's walks; `reader` outlives this.
  explicit CRecordedCopies(CTaskThread& reader) : m_reader(reader) {}
  /// Waits for a reading under way.
  ~CRecordedCopies();
  CRecordedCopies(const CRecordedCopies&) = delete;
  CRecordedCopies& operator=(const CRecordedCopies&) = delete;

  /// Starts reading the copies in `folder` of the items of the device named `deviceName`,
  /// unless those read last are still current; returns at once.
  void Start(const std::string& folder, const std::string& deviceName);
  /// Waits for the reading and takes the copies of the device with `deviceSerial`.
  void Finish(const std::string& deviceSerial);
  /// The folder as the record knows it, once Finish has come: its canonical path with its
  /// separator, so that the record knows one folder under one name (the text given when
  /// the folder cannot be resolved).
  const std::string& Folder() const { return m_folder; }

  /// The copies recorded in the folder of the device's items at `itemPath`, newest first;
  /// null when there are none (Finish first). Items of one path differ in time or size.
  /// The list itself may move at the next Add, Update or MarkTurned; its copies stay.
  const std::vector<RecordedItemCopy>* CopiesAt(std::string_view itemPath) const;
  /// Records a copy of `item` in the record and here; its row, or 0 when it was not kept.
  std::int64_t Add(const CameraItemIdentity& item, const RecordedCopy& copy);
  /// The copy `id` of `item` was rewritten (turned): its size, time and hash now.
  void Update(const CameraItemIdentity& item, std::int64_t id, std::uint64_t sizeBytes,
              std::int64_t modifiedNs, const fileio::ContentDigest& copyHash);
  /// The copy `id` of `item` needed no turn.
  void MarkTurned(const CameraItemIdentity& item, std::int64_t id);

private:
  /// The copies of one device's items, in byte order of the items' paths: a walk looks its
  /// items up in the order the camera lists them, mostly that order, so the entry after the
  /// last one found is tried first, next to it in memory.
  class ByItem {
  public:
    /// The copies at `itemPath`, or null.
    std::vector<RecordedItemCopy>* Find(std::string_view itemPath) const;
    /// The copies at `itemPath`, made when missing.
    std::vector<RecordedItemCopy>& Of(std::string_view itemPath);
    /// Takes `rows` (path and copy, newest first) as the whole content.
    void Assign(std::vector<std::pair<std::string, RecordedItemCopy>> rows);

  private:
    struct Entry {
      std::string itemPath;
      std::vector<RecordedItemCopy> copies;
    };
    /// The index of the first entry whose path does not sort before `itemPath`.
    std::size_t FirstNotBefore(std::string_view itemPath) const;

    mutable std::vector<Entry> m_entries;  // mutable: Find hands out its copies
    mutable std::size_t m_nextGuess = 0;
  };
  /// The copies of `item`'s path, made when missing.
  std::vector<RecordedItemCopy>& CopiesOf(const CameraItemIdentity& item);
  /// The copy `id` of `item` as kept here, or null.
  RecordedCopy* Known(const CameraItemIdentity& item, std::int64_t id);
  /// The record, once the reading thread is done with it.
  CImportRecord& Record();
  /// Reads the copies of `m_folder` and `m_deviceName`, by serial number and item.
  void Read();

  std::unique_ptr<CImportRecord> m_record;  // made on m_reader at the first Start
  std::string m_folder;                     // canonical
  std::string m_deviceName;
  std::int64_t m_version = -1;  // the record's version when read; -1: nothing read
  std::unordered_map<std::string, ByItem> m_bySerial;
  const ByItem* m_current = nullptr;  // the serial's, chosen by Finish
  std::future<void> m_reading;        // the fields above are the reader's until it is ready
  CTaskThread& m_reader;
};
