#pragma once

#include "RegistryTypes.h"

#include <cstdint>
#include <string>

namespace registry {

/// An open key of a CRegistryStore. It holds no resource of its own: closing it only forgets
/// which key it names. A key deleted while open stays open; operations on it then fail.
class CRegistryKey {
public:
  CRegistryKey() = default;
  /// Used by the store; id is the key's row in the store (never reused).
  CRegistryKey(RegRoot root, std::int64_t id, std::string path);

  bool IsOpen() const { return id_ != 0; }
  RegRoot Root() const { return root_; }
  /// The path below the root, with the names as stored, separated by '\'.
  const std::string& Path() const { return path_; }
  std::int64_t Id() const { return id_; }
  void Close();

private:
  RegRoot root_ = RegRoot::CurrentUser;
  std::int64_t id_ = 0;
  std::string path_;
};

}  // namespace registry
