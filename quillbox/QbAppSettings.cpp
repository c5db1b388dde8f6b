/*
 * Reads and writes one application's per-user registry values under the current-user root. The
 * constructor keeps the application name only if that application's key opens right then, and
 * every later call checks the name first, so an object made for a missing key answers false
 * throughout. Reads check presence through the registry store, then pass the root text and key
 * path to CQbRegistry. Writes skip the presence check and go straight to CQbRegistry.
 */
#include "QbAppSettings.h"

#include "QbRegistry.h"
#include "registry/RegistryStore.h"

using namespace registry;

namespace {

// Must name the same root as RegRoot::CurrentUser below, or presence checks and reads would look
// at different keys.
constexpr const char* kRoot = "HKEY_CURRENT_USER";
constexpr const char* kKeyPrefix = "Software\\Orvelle\\";

// Null and empty both count as missing, so neither can name a key or a value.
bool IsMissing(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

CQbAppSettings::CQbAppSettings(const char* applicationName) {
  // A null or empty name also fails IsAppInstalled, leaving m_applicationName empty.
  if (IsAppInstalled(applicationName)) m_applicationName = applicationName;
}

CQbAppSettings::CQbAppSettings(const CQbAppSettings&) = default;
CQbAppSettings& CQbAppSettings::operator=(const CQbAppSettings&) = default;
CQbAppSettings::~CQbAppSettings() = default;

// The prefix already ends in a backslash, so the name is appended directly.
std::string CQbAppSettings::KeyPath() const { return kKeyPrefix + m_applicationName; }

bool CQbAppSettings::IsAppInstalled(const char* applicationName) {
  if (IsMissing(applicationName)) return false;
  CRegistryStore store;
  CRegistryKey key;
  return store.OpenKey(RegRoot::CurrentUser, std::string(kKeyPrefix) + applicationName, key) ==
         RegStatus::Success;
}

bool CQbAppSettings::IsValuePresent(const char* name) const {
  if (IsMissing(name) || m_applicationName.empty()) return false;
  CRegistryStore store;
  CRegistryKey key;
  if (store.OpenKey(RegRoot::CurrentUser, KeyPath(), key) != RegStatus::Success) return false;
  // No type, data or size is asked for; only the status decides.
  return store.QueryValue(key, name, nullptr, nullptr, nullptr) == RegStatus::Success;
}

bool CQbAppSettings::GetValueInt(const char* name, int& value) const {
  // A missing value returns false before CQbRegistry is called, so value keeps its old contents.
  if (!IsValuePresent(name)) return false;
  return CQbRegistry::GetValueInt(kRoot, KeyPath().c_str(), name, &value);
}

bool CQbAppSettings::SetValueInt(const char* name, int value) const {
  // No presence check here, so a write can add a new value.
  if (IsMissing(name) || m_applicationName.empty()) return false;
  return CQbRegistry::SetValueInt(kRoot, KeyPath().c_str(), name, value);
}

bool CQbAppSettings::GetValueString(const char* name, char* text) const {
  if (!IsValuePresent(name)) return false;
  return CQbRegistry::GetValueString(kRoot, KeyPath().c_str(), name, text);
}

bool CQbAppSettings::SetValueString(const char* name, const char* text) const {
  if (IsMissing(name) || m_applicationName.empty()) return false;
  return CQbRegistry::SetValueString(kRoot, KeyPath().c_str(), name, text);
}
