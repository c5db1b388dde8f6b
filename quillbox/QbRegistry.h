#pragma once

#include "QbExport.h"

/// Typed access to single registry values. Every operation opens the key, reads or writes
/// one value and closes the key again; nothing is kept between calls.
///
/// Arguments come in this order: root name, sub-key path ('\'-separated), value name, data.
/// The root name is "HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER",
/// compared exactly; any other non-empty name means HKEY_CURRENT_USER. A null or empty root,
/// path or value name, or a null data pointer, gives false without touching the registry.
/// Reads never create a key; writes create every missing level of the path.
/// Failures leave the caller's data unchanged unless noted.
class QB_API CQbRegistry {
public:
  CQbRegistry();
  CQbRegistry(const CQbRegistry& other);
  CQbRegistry& operator=(const CQbRegistry& other);
  virtual ~CQbRegistry();

  /// Reads a REG_BINARY value of at most size bytes into buffer. A larger value, a negative
  /// size, or a value of another type gives false; in the last case the buffer may already
  /// hold the value's bytes.
  static bool GetValueBinary(const char* root, const char* subKey, const char* name,
                             unsigned char* buffer, int size);
  /// Writes count bytes (count >= 0) as a REG_BINARY value.
  static bool SetValueBinary(const char* root, const char* subKey, const char* name,
                             const unsigned char* bytes, int count);
  /// Reads a REG_DWORD value of at most 4 bytes.
  static bool GetValueInt(const char* root, const char* subKey, const char* name, int* value);
  static bool SetValueInt(const char* root, const char* subKey, const char* name, int value);
  /// Reads a REG_SZ value into a caller buffer of QB_MAX_PATH bytes. Texts that need
  /// QB_MAX_PATH bytes or more (terminator included), REG_EXPAND_SZ and REG_MULTI_SZ values
  /// give false with the buffer untouched. The text delivered is always NUL-terminated.
  static bool GetValueString(const char* root, const char* subKey, const char* name, char* text);
  /// Writes the text with its terminator as a REG_SZ value.
  static bool SetValueString(const char* root, const char* subKey, const char* name,
                             const char* text);
};
