/*
 * Reads and writes the program's three settings in the per-user store, and keeps the user's
 * changes while the store cannot be read. ReadStore makes one read into an Attempt without
 * touching the object, so it can run on a worker thread. Take applies an attempt to the object and
 * to the caller's Values. Read takes one attempt at once, while PollBackgroundRead, called while
 * the state is Unreadable, starts a background read and takes its result when it is ready.
 */
#include "PixferrySettings.h"

#include "registry/RegistryStore.h"

#include "Quillbox.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace registry;

namespace {

constexpr const char* kAppName = "Pixferry";
constexpr const char* kKeyPath = "Software\\Orvelle\\Pixferry";
constexpr const char* kFolderValue = "ImageDirectory";
constexpr const char* kAutoRotateValue = "ImageAutoRotate";
constexpr const char* kSubfoldersValue = "Subfolders";

/// The store could not answer: its answer about a value says nothing about the value.
bool StoreUnreadable(RegStatus status) {
  return status == RegStatus::StoreBusy || status == RegStatus::StoreDamaged ||
         status == RegStatus::StoreFailed;
}

}  // namespace

// An Attempt starts as Unreadable. Only a missing key makes it NotInstalled and only reaching the
// end makes it Read, so any other failure keeps Unreadable, with its status kept for
// UnreadableReason.
CPixferrySettings::Attempt CPixferrySettings::ReadStore() {
  CRegistryStore store;
  CRegistryKey key;
  Attempt attempt;
  attempt.status = store.OpenKey(RegRoot::CurrentUser, kKeyPath, key);
  if (attempt.status == RegStatus::NotFound) attempt.state = State::NotInstalled;
  if (attempt.status != RegStatus::Success) return attempt;

  // The values are read as the settings class reads them: a text shorter than a path
  // buffer, up to its first NUL, and a number of at most four bytes.
  std::uint8_t text[QB_MAX_PATH] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof text;
  RegStatus status = store.QueryValue(key, kFolderValue, &type, text, &size);
  if (status == RegStatus::Success && type == REG_SZ && size < QB_MAX_PATH) {
    const char* folder = reinterpret_cast<const char*>(text);
    // strnlen stops at the first NUL or at size, so a stored text gives the same string with or
    // without its terminator: "photos" stored as 7 bytes yields 6 characters.
    attempt.values.folder.emplace(folder, strnlen(folder, size));
  } else if (StoreUnreadable(status)) {
    attempt.status = status;
    return attempt;
  }
  std::uint8_t number[4] = {};
  size = sizeof number;
  status = store.QueryValue(key, kAutoRotateValue, &type, number, &size);
  if (status == RegStatus::Success && type == REG_DWORD) {
    // Any nonzero byte counts as on, whatever the byte order. A shorter value leaves the zeroed
    // bytes at zero.
    attempt.values.autoRotate = (number[0] | number[1] | number[2] | number[3]) != 0;
  } else if (StoreUnreadable(status)) {
    attempt.status = status;
    return attempt;
  }
  std::uint8_t layout[32] = {};
  size = sizeof layout;
  status = store.QueryValue(key, kSubfoldersValue, &type, layout, &size);
  if (status == RegStatus::Success && type == REG_SZ) {
    const char* name = reinterpret_cast<const char*>(layout);
    attempt.values.subfolders =
        SubfoldersNamed({name, strnlen(name, size)}).value_or(Subfolders::kNone);
  } else if (status == RegStatus::MoreData) {
    attempt.values.subfolders = Subfolders::kNone;  // longer than any layout's name
  } else if (StoreUnreadable(status)) {
    attempt.status = status;
    return attempt;
  }
  attempt.state = State::Read;
  return attempt;
}

CPixferrySettings::State CPixferrySettings::Read(Values& values) {
  Take(ReadStore(), values);
  return m_state;
}

// The caller's values are cleared first and stay empty while the store is still unreadable;
// m_unsaved then waits for the next attempt. m_state changes before the flush so that the Store
// calls write the values rather than park them again. Each flushed value is dropped from the
// result so that the window keeps the user's choice.
void CPixferrySettings::Take(const Attempt& attempt, Values& values) {
  m_state = attempt.state;
  m_failure = attempt.status;
  values = {};
  if (m_state == State::Unreadable) return;
  if (m_state == State::Read) values = attempt.values;
  // What the user chose meanwhile stays in the window and goes to the store.
  const Values unsaved = std::exchange(m_unsaved, {});
  if (unsaved.folder) {
    values.folder.reset();
    StoreFolder(*unsaved.folder);
  }
  if (unsaved.autoRotate) {
    values.autoRotate.reset();
    StoreAutoRotate(*unsaved.autoRotate);
  }
  if (unsaved.subfolders) {
    values.subfolders.reset();
    StoreSubfolders(*unsaved.subfolders);
  }
}

const char* CPixferrySettings::UnreadableReason() const {
  switch (m_failure) {
    case RegStatus::StoreBusy:
      return "the settings store is busy (another program holds it)";
    case RegStatus::StoreDamaged:
      return "the settings store is damaged";
    default:
      return "the settings store cannot be opened";
  }
}

bool CPixferrySettings::PollBackgroundRead(Values& values) {
  if (m_state != State::Unreadable) return false;
  if (!m_backgroundRead.valid()) {
    // ReadStore is static, so the worker touches no member of this object.
    m_backgroundRead = std::async(std::launch::async, &CPixferrySettings::ReadStore);
    return false;
  }
  if (m_backgroundRead.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  // get() leaves the future invalid, so if this attempt was also unreadable, the next poll starts
  // a new read.
  Take(m_backgroundRead.get(), values);
  return m_state != State::Unreadable;
}

void CPixferrySettings::StoreFolder(const std::string& folder) {
  if (m_state == State::Unreadable) {
    m_unsaved.folder = folder;
  } else if (CQbAppSettings::IsAppInstalled(kAppName)) {
    CQbAppSettings(kAppName).SetValueString(kFolderValue, folder.c_str());
  }
}

void CPixferrySettings::StoreAutoRotate(bool on) {
  if (m_state == State::Unreadable) {
    m_unsaved.autoRotate = on;
  } else if (CQbAppSettings::IsAppInstalled(kAppName)) {
    CQbAppSettings(kAppName).SetValueInt(kAutoRotateValue, on ? 1 : 0);
  }
}

void CPixferrySettings::StoreSubfolders(Subfolders layout) {
  if (m_state == State::Unreadable) {
    m_unsaved.subfolders = layout;
  } else if (CQbAppSettings::IsAppInstalled(kAppName)) {
    CQbAppSettings(kAppName).SetValueString(kSubfoldersValue, SubfoldersName(layout));
  }
}
