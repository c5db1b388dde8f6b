#pragma once

#include "RegistryTypes.h"

#include <string>

namespace registry {

/// The default-user store: a system-wide store that an installer fills (`qbreg add KEY
/// --default-user`) and whose HKEY_CURRENT_USER keys and values every user's store receives
/// when it lacks them, as a new profile receives the keys of the default profile. Only
/// HKEY_CURRENT_USER is copied (CRegistryStore::CopyDefaultUserKeysInto); a value a user's
/// store has is never changed.
class CDefaultUserStore {
public:
  /// $QUILLBOX_DEFAULT_USER_STORE when set to an absolute path, else
  /// /var/lib/quillbox/default-user.db.
  static std::string Path();

  /// Creates the store's folder, readable by every user, when it is missing. Called before
  /// writing to the store, which every user's programs read.
  static bool PrepareFolder();
  /// Makes the store file readable by every user (writable by its owner only).
  static bool ShareWithEveryUser();
};

}  // namespace registry
