#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry {

/// The root keys of the store; every key path starts at one of them.
enum class RegRoot { ClassesRoot, LocalMachine, CurrentUser };

/// Value types, with the numbers that are stored and shown.
constexpr std::uint32_t REG_SZ = 1;         ///< text, stored with its terminating NUL
constexpr std::uint32_t REG_EXPAND_SZ = 2;  ///< text with %VARIABLE% references
constexpr std::uint32_t REG_BINARY = 3;     ///< byte block
constexpr std::uint32_t REG_DWORD = 4;      ///< 32-bit number, 4 bytes little-endian
constexpr std::uint32_t REG_MULTI_SZ = 7;   ///< texts, each NUL-terminated, then one more NUL

/// How a store operation ended.
enum class RegStatus {
  Success,
  NotFound,         ///< the key or value does not exist
  MoreData,         ///< the value is larger than the capacity given
  InvalidArgument,  ///< a malformed or too deep key path, a closed key or a missing size
  KeyDeleted,       ///< the key was deleted while it was open
  StoreFailed,      ///< the store could not be opened, is corrupt or refused the change
  StoreBusy,        ///< another process held the store longer than this one waits
  StoreDamaged,     ///< the store is ours but a part of its file is damaged
};

/// One value as enumerated from a key.
struct RegValueInfo {
  std::string name;  ///< as first written
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

/// A short description of a status, for messages.
inline const char* RegStatusText(RegStatus status) {
  switch (status) {
    case RegStatus::Success:
      return "success";
    case RegStatus::NotFound:
      return "not found";
    case RegStatus::MoreData:
      return "value larger than the buffer";
    case RegStatus::InvalidArgument:
      return "invalid argument";
    case RegStatus::KeyDeleted:
      return "key was deleted";
    case RegStatus::StoreFailed:
      return "registry store unavailable or corrupt";
    case RegStatus::StoreBusy:
      return "registry store busy (held by another process)";
    case RegStatus::StoreDamaged:
      return "the settings store is damaged";
  }
  return "unknown status";
}

/// The full name of a root key, e.g. "HKEY_CURRENT_USER".
inline const char* RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case RegRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
  }
  return "";
}

}  // namespace registry
