#include "RecordedCopies.h"

#include <algorithm>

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
  // Another Pixferry's writes change the record's version; this one's are kept here too.
  if (folder == m_folder && deviceName == m_deviceName && m_version >= 0 &&
      Record().Version() == m_version)
    return;
  m_folder = folder;
  m_deviceName = deviceName;
  m_version = -1;
  m_bySerial.clear();
  m_current = nullptr;
  m_reading = m_reader.Post(std::packaged_task<void()>([this] { Read(); }));
}

void CRecordedCopies::Read() {
  if (!m_record) m_record = std::make_unique<CImportRecord>();
  m_version = m_record->Version();
  for (RecordedImport& import : m_record->ImportsIn(m_folder, m_deviceName))
    CopiesOf(import.item)
        .push_back({import.item.cameraTime, import.item.sizeBytes, std::move(import.copy)});
}

void CRecordedCopies::Finish(const std::string& deviceSerial) {
  if (m_reading.valid()) m_reading.get();
  // A map of its own even when empty, so that copies added now are found by the next walk.
  m_current = &m_bySerial[deviceSerial];
}

std::vector<RecordedItemCopy>& CRecordedCopies::CopiesOf(const CameraItemIdentity& item) {
  return m_bySerial[item.deviceSerial][item.itemPath];
}

const std::vector<RecordedItemCopy>* CRecordedCopies::CopiesAt(std::string_view itemPath) const {
  if (m_current == nullptr) return nullptr;
  const auto found = m_current->find(itemPath);
  return found == m_current->end() ? nullptr : &found->second;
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
