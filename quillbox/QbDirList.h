#pragma once

#include "QbExport.h"

/// A snapshot of one folder's files (full paths and last-write times), optionally
/// filtered, that can be sorted by name or by date. Files are listed in the library's
/// enumeration order (byte order of the names) until sorted. Copies are independent.
class QB_API CQbDirList {
public:
  /// Decides for one entry, given its full path, whether to keep it. Called for every
  /// entry of the folder, "." and ".." and subfolders included, in each of Open's two
  /// passes; subfolders are never listed, whatever it says.
  typedef bool (*Filter)(const char* path);
  /// Receives the sort's progress in percent (0 to 100).
  typedef void (*Progress)(int percent);

  enum ESort {
    /// Ascending by full path, byte by byte as unsigned bytes (B.jpg before a.jpg).
    sortByName = 0,
    /// Newest first.
    sortByDate = 1,
  };

  CQbDirList();
  CQbDirList(const CQbDirList& other);
  CQbDirList& operator=(const CQbDirList& other);
  /// Calls Close.
  virtual ~CQbDirList();

  /// Lists the files of folder that filter keeps (every file when it is null). True when
  /// at least one file was listed. False, list closed, when nothing was found (count 0) or
  /// the folder cannot be read (count -1); the count and folder name then stay until the
  /// next Open or Close. False with nothing changed when the list is open already, and for
  /// null, empty or texts of 260 characters or more, or 259 without a trailing '/'.
  /// Entries whose full path would not fit 259 characters are passed over.
  bool Open(const char* folder, Filter filter);
  /// Releases everything: closed, count 0, folder name empty.
  void Close();
  /// The number of listed files, or 0 / -1 after a failed Open (see Open).
  int GetFileCount() const;
  /// Full path of entry index in a static buffer shared by every list in the process and
  /// overwritten by each call; empty text for an index outside 0 to count - 1.
  const char* operator[](int index) const;
  /// Last-write time of entry index in seconds since 1970-01-01 UTC; 0 outside the range.
  long GetFileDate(int index) const;
  /// The folder given to Open, ending with '/'; empty after Close.
  const char* GetDirName() const;
  /// Bubble sort with early exit, while the list is open and holds 2 entries or more.
  /// At the start of pass p (from 0) progress gets 100 * (p + 1) / (count - 1) when that
  /// differs from the value reported last; a pass without swaps reports 100 and ends the
  /// sort. Any order other than the two listed leaves the list as it is.
  void Sort(ESort order, Progress progress);

private:
  int GetFileCount(const char* folder, Filter filter) const;
  const char* GetFileName(int index) const;
  bool IsIndex(int index) const;
  void CopyFrom(const CQbDirList& other);

  bool m_open = false;
  int m_fileCount = 0;
  char m_dirName[QB_MAX_PATH] = {};
  char (*m_fileNames)[QB_MAX_PATH] = nullptr;
  long* m_fileDates = nullptr;
};
