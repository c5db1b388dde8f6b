#pragma once

#include "QbExport.h"

#include <string>

/// Per-user settings of one application, kept as values of the registry key
/// HKEY_CURRENT_USER\Software\Orvelle\<application name>.
///
/// The key must exist when the object is made (an installer creates it); otherwise the
/// object serves nothing and every operation gives false. Nothing here ever creates the
/// application's key from nothing, though a write re-creates a key deleted after
/// construction.
class QB_API CQbAppSettings {
public:
  /// Keeps the name only if IsAppInstalled(name) is true at this moment.
  explicit CQbAppSettings(const char* applicationName);
  CQbAppSettings(const CQbAppSettings& other);
  CQbAppSettings& operator=(const CQbAppSettings& other);
  virtual ~CQbAppSettings();

  /// True when the application's key exists and can be read. Creates nothing.
  static bool IsAppInstalled(const char* applicationName);

  /// True when the value exists under the application's key, whatever its type.
  bool IsValuePresent(const char* name) const;
  /// Reads a REG_DWORD value; value is written only on success.
  bool GetValueInt(const char* name, int& value) const;
  bool SetValueInt(const char* name, int value) const;
  /// Reads a REG_SZ value into a buffer of QB_MAX_PATH bytes; written only on success.
  /// Longer texts and other types give false.
  bool GetValueString(const char* name, char* text) const;
  bool SetValueString(const char* name, const char* text) const;

private:
  std::string KeyPath() const;

  std::string m_applicationName;  ///< empty when the key was missing at construction
};
