#pragma once

#include "registry/RegistryStore.h"

#include <cstdint>
#include <string>
#include <vector>

/// A value of HKEY_CURRENT_USER in the user's store, whole, with its type; {0xDE, 0xAD} when
/// the key or the value is missing.
inline std::vector<std::uint8_t> UserValue(const std::string& subKey, const std::string& name,
                                           std::uint32_t& type) {
  registry::CRegistryStore store;
  registry::CRegistryKey key;
  std::uint32_t size = 0;
  if (store.OpenKey(registry::RegRoot::CurrentUser, subKey, key) != registry::RegStatus::Success ||
      store.QueryValue(key, name, &type, nullptr, &size) != registry::RegStatus::Success)
    return {0xDE, 0xAD};
  std::vector<std::uint8_t> data(size);
  store.QueryValue(key, name, &type, data.data(), &size);
  return data;
}
