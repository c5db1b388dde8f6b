#include "RecordedCopies.h"

#include <algorithm>
#include <cstdlib>

namespace {

/// The canonical path of `folder` with its separator; the text itself when the folder
/// cannot be resolved.
std::string CanonicalFolder(const std::string& folder) {
  std::string canonical = folder;
  if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
    canonical = resolved;
    std::free(resolved);
  }
  if (canonical.empty() || canonical.back() != '/') canonical += '/';
  return canonical;
}

}  // namespace

CRecordedCopies::~CRecordedCopies() {
  if (m_reading.valid()) m_reading.wait();
}

CImportRecord& CRecordedCopies::Record() {
  if (m_reading.valid()) m_reading.get();
  if (!m_record) m_record = std::make_unique<CImportRecord>();
  return *m_record;
}

void CRecordedCopies::Start(const std::string& folder, const std::string& deviceName) {
  // A reading started by a walk that never finished it (its camera did not open) still
  // owns the fields below.
  if (m_reading.valid()) m_reading.get();
  m_current = nullptr;
  // Resolving the folder looks at each step of its path, and even asking for the record's
  // version takes a read transaction of the database: the reader does both, while the
  // camera is listed. Another Pixferry's writes change the version; this one's are kept
  // here too.
  m_reading = m_reader.Post(std::packaged_task<void()>([this, folder, deviceName] {
    std::string canonical = CanonicalFolder(folder);
    if (canonical != m_folder || deviceName != m_deviceName) {
      m_folder = std::move(canonical);
      m_deviceName = deviceName;
      m_version = -1;
    }
    if (m_version < 0 || !m_record || m_record->Version() != m_version) Read();
  }));
}

void CRecordedCopies::Read() {
  if (!m_record) m_record = std::make_unique<CImportRecord>();
  m_version = m_record->Version();
  m_bySerial.clear();
  std::unordered_map<std::string, std::vector<std::pair<std::string, RecordedItemCopy>>> rows;
  for (RecordedImport& import : m_record->ImportsIn(m_folder, m_deviceName))
    rows[std::move(import.item.deviceSerial)].emplace_back(
        std::move(import.item.itemPath),
        RecordedItemCopy{import.item.cameraTime, import.item.sizeBytes, std::move(import.copy)});
  for (auto& [serial, serialRows] : rows) m_bySerial[serial].Assign(std::move(serialRows));
}

void CRecordedCopies::ByItem::Assign(std::vector<std::pair<std::string, RecordedItemCopy>> rows) {
  // Stable: each path's copies stay newest first.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  m_entries.clear();
  m_nextGuess = 0;
  for (auto& [itemPath, copy] : rows) {
    if (m_entries.empty() || m_entries.back().itemPath != itemPath)
      m_entries.push_back({std::move(itemPath), {}});
    m_entries.back().copies.push_back(std::move(copy));
  }
}

std::size_t CRecordedCopies::ByItem::FirstNotBefore(std::string_view itemPath) const {
  return static_cast<std::size_t>(std::lower_bound(m_entries.begin(), m_entries.end(), itemPath,
                                                   [](const Entry& entry, std::string_view wanted) {
                                                     return entry.itemPath < wanted;
                                                   }) -
                                  m_entries.begin());
}

std::vector<RecordedItemCopy>* CRecordedCopies::ByItem::Find(std::string_view itemPath) const {
  if (m_nextGuess < m_entries.size() && m_entries[m_nextGuess].itemPath == itemPath)
    return &m_entries[m_nextGuess++].copies;
  const std::size_t index = FirstNotBefore(itemPath);
  if (index >= m_entries.size() || m_entries[index].itemPath != itemPath) return nullptr;
  m_nextGuess = index + 1;
  return &m_entries[index].copies;
}

std::vector<RecordedItemCopy>& CRecordedCopies::ByItem::Of(std::string_view itemPath) {
  if (std::vector<RecordedItemCopy>* copies = Find(itemPath)) return *copies;
  const auto place = m_entries.begin() + static_cast<std::ptrdiff_t>(FirstNotBefore(itemPath));
  return m_entries.insert(place, {std::string(itemPath), {}})->copies;
}

void CRecordedCopies::Finish(const std::string& deviceSerial) {
  if (m_reading.valid()) m_reading.get();
  // A map of its own even when empty, so that copies added now are found by the next walk.
  m_current = &m_bySerial[deviceSerial];
}

std::vector<RecordedItemCopy>& CRecordedCopies::CopiesOf(const CameraItemIdentity& item) {
  return m_bySerial[item.deviceSerial].Of(item.itemPath);
}

const std::vector<RecordedItemCopy>* CRecordedCopies::CopiesAt(std::string_view itemPath) const {
  if (m_current == nullptr) return nullptr;
  return m_current->Find(itemPath);
}

std::int64_t CRecordedCopies::Add(const CameraItemIdentity& item, const RecordedCopy& copy) {
  const std::int64_t id = Record().Add(item, copy);
  if (id != 0 && item.deviceName == m_deviceName && copy.folder == m_folder) {
    std::vector<RecordedItemCopy>& copies = CopiesOf(item);
    copies.insert(copies.begin(), {item.cameraTime, item.sizeBytes, copy});  // the newest first
    copies.front().copy.id = id;
  }
  return id;
}

RecordedCopy* CRecordedCopies::Known(const CameraItemIdentity& item, std::int64_t id) {
  if (item.deviceName != m_deviceName) return nullptr;
  std::vector<RecordedItemCopy>& copies = CopiesOf(item);
  const auto known =
      std::find_if(copies.begin(), copies.end(),
                   [id](const RecordedItemCopy& entry) { return entry.copy.id == id; });
  return known == copies.end() ? nullptr : &known->copy;
}

void CRecordedCopies::Update(const CameraItemIdentity& item, std::int64_t id,
                             std::uint64_t sizeBytes, std::int64_t modifiedNs,
                             const fileio::ContentDigest& copyHash) {
  if (!Record().UpdateCopy(id, sizeBytes, modifiedNs, copyHash)) return;
  if (RecordedCopy* known = Known(item, id)) {
    known->sizeBytes = sizeBytes;
    known->modifiedNs = modifiedNs;
    known->copyHash = copyHash;
    known->turnPending = false;
  }
}

void CRecordedCopies::MarkTurned(const CameraItemIdentity& item, std::int64_t id) {
  if (!Record().MarkTurned(id)) return;
  if (RecordedCopy* known = Known(item, id)) known->turnPending = false;
}
