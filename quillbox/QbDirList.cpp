#include "QbDirList.h"

#include "QbFilename.h"
#include "QbFolderEntries.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

/// One entry of an enumeration pass, as the filter and the folder test see it.
struct Entry {
  std::string path;
  bool isFolder = false;
  long lastWrite = 0;
};

/// Calls visit for every entry of folder (which ends with '/') that the filter keeps and
/// that is not a folder; the filter sees every entry first. False when the folder cannot
/// be read.
template <typename Visit>
bool ForEachKeptFile(const char* folder, CQbDirList::Filter filter, Visit visit) {
  std::vector<std::string> names;
  if (!QbReadFolderEntries(folder, names)) return false;
  for (const std::string& name : names) {
    const std::string path = folder + name;
    // Such a path does not fit the list's buffers; it cannot be handed out whole.
    if (path.size() >= QB_MAX_PATH) continue;
    if (filter != nullptr && !filter(path.c_str())) continue;
    struct stat info {};
    // A dangling link is still a file of the folder; an entry gone since is not.
    if (stat(path.c_str(), &info) != 0 && lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) continue;
    visit(path, static_cast<long>(info.st_mtime));
  }
  return true;
}

bool IsValidFolderText(const char* folder) {
  if (folder == nullptr || folder[0] == '\0') return false;
  const size_t length = std::strlen(folder);
  if (length >= QB_MAX_PATH) return false;
  // The separator must still fit in front of the terminator.
  return folder[length - 1] == '/' || length + 1 < QB_MAX_PATH;
}

}  // namespace

CQbDirList::CQbDirList() = default;

CQbDirList::CQbDirList(const CQbDirList& other) { CopyFrom(other); }

CQbDirList& CQbDirList::operator=(const CQbDirList& other) {
  if (this != &other) {
    Close();
    CopyFrom(other);
  }
  return *this;
}

CQbDirList::~CQbDirList() { Close(); }

void CQbDirList::CopyFrom(const CQbDirList& other) {
  std::memcpy(m_dirName, other.m_dirName, sizeof m_dirName);
  m_fileCount = other.m_fileCount;
  m_open = other.m_open;
  if (other.m_fileNames == nullptr) return;
  const size_t count = static_cast<size_t>(other.m_fileCount);
  m_fileNames = new char[count][QB_MAX_PATH];
  m_fileDates = new long[count];
  std::memcpy(m_fileNames, other.m_fileNames, count * sizeof *m_fileNames);
  std::memcpy(m_fileDates, other.m_fileDates, count * sizeof *m_fileDates);
}

bool CQbDirList::Open(const char* folder, Filter filter) {
  if (m_open || !IsValidFolderText(folder)) return false;
  std::strcpy(m_dirName, folder);
  CQbFilename::IncludeTrailingBackslash(m_dirName);

  m_fileCount = GetFileCount(m_dirName, filter);
  if (m_fileCount <= 0) return false;

  const int capacity = m_fileCount;
  m_fileNames = new char[static_cast<size_t>(capacity)][QB_MAX_PATH];
  m_fileDates = new long[static_cast<size_t>(capacity)];
  int stored = 0;
  const bool read = ForEachKeptFile(m_dirName, filter, [&](const std::string& path, long date) {
    if (stored >= capacity) return;  // the folder grew since the count
    std::memcpy(m_fileNames[stored], path.c_str(), path.size() + 1);
    m_fileDates[stored] = date;
    ++stored;
  });
  if (!read || stored == 0) {
    // Nothing could be stored: the list stays closed, as when nothing was found.
    delete[] m_fileNames;
    delete[] m_fileDates;
    m_fileNames = nullptr;
    m_fileDates = nullptr;
    m_fileCount = 0;
    return false;
  }
  m_fileCount = stored;
  m_open = true;
  return true;
}

void CQbDirList::Close() {
  delete[] m_fileNames;
  delete[] m_fileDates;
  m_fileNames = nullptr;
  m_fileDates = nullptr;
  m_open = false;
  m_fileCount = 0;
  std::memset(m_dirName, 0, sizeof m_dirName);
}

int CQbDirList::GetFileCount() const { return m_fileCount; }

int CQbDirList::GetFileCount(const char* folder, Filter filter) const {
  int count = 0;
  if (!ForEachKeptFile(folder, filter, [&](const std::string&, long) { ++count; })) return -1;
  return count;
}

bool CQbDirList::IsIndex(int index) const {
  return m_fileNames != nullptr && index >= 0 && index < m_fileCount;
}

const char* CQbDirList::GetFileName(int index) const {
  static char buffer[QB_MAX_PATH];
  std::memset(buffer, 0, sizeof buffer);
  if (IsIndex(index)) std::memcpy(buffer, m_fileNames[index], sizeof buffer);
  return buffer;
}

const char* CQbDirList::operator[](int index) const { return GetFileName(index); }

long CQbDirList::GetFileDate(int index) const { return IsIndex(index) ? m_fileDates[index] : 0; }

const char* CQbDirList::GetDirName() const { return m_dirName; }

void CQbDirList::Sort(ESort order, Progress progress) {
  if (!m_open || m_fileCount < 2) return;
  const int passes = m_fileCount - 1;
  int reported = -1;
  for (int pass = 0; pass < passes; ++pass) {
    if (progress != nullptr) {
      const int percent = static_cast<int>(100LL * (pass + 1) / passes);
      if (percent != reported) {
        progress(percent);
        reported = percent;
      }
    }
    bool swapped = false;
    for (int j = 0; j + 1 < m_fileCount; ++j) {
      bool swap = false;
      if (order == sortByName)
        swap = std::strcmp(m_fileNames[j], m_fileNames[j + 1]) > 0;
      else if (order == sortByDate)
        swap = m_fileDates[j] < m_fileDates[j + 1];
      if (!swap) continue;
      std::swap(m_fileNames[j], m_fileNames[j + 1]);
      std::swap(m_fileDates[j], m_fileDates[j + 1]);
      swapped = true;
    }
    if (!swapped) {
      if (progress != nullptr) progress(100);
      return;
    }
  }
}
