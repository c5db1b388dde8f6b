#pragma once

#include "registry/RegistryStore.h"

#include <cstdint>
#include <string>
#include <vector>

/// A value of HKEY_CURRENT_USER in the user's store, whole, with its type; {0xDE, 0xAD} when
/// the key or the value is missing.
inline std::vector<std::uint8_t> UserValue(const std::string& subKey, const std::string& name,
                                           std::uint32_t& type) {
  CRegistryStore store;
  CRegistryKey key;
  std::uint32_t size = 0;
  if (store.OpenKey(RegRoot::CurrentUser, subKey, key) != RegStatus::Success ||
      store.QueryValue(key, name, &type, nullptr, &size) != RegStatus::Success)
    return {0xDE, 0xAD};
  std::vector<std::uint8_t> data(size);
  store.QueryValue(key, name, &type, data.data(), &size);
  return data;
}
