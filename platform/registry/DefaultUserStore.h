#pragma once

#include "RegistryTypes.h"

#include <string>

/// The default-user store: a system-wide store that an installer fills (`qbreg add KEY
/// --default-user`) and whose HKEY_CURRENT_USER keys and values every user's store receives
/// when it lacks them, as a new profile receives the keys of the default profile. Only
/// HKEY_CURRENT_USER is copied; a value a user's store has is never changed.
class CDefaultUserStore {
public:
  /// $QUILLBOX_DEFAULT_USER_STORE when set to an absolute path, else
  /// /var/lib/quillbox/default-user.db.
  static std::string Path();

  /// Adds to the store at userStorePath every key and value of the default store's
  /// HKEY_CURRENT_USER that it lacks. Without a default store, or with nothing missing,
  /// nothing is written (a missing user's store stays missing). StoreFailed when either
  /// store cannot be used; what was copied before stays.
  static RegStatus CopyMissingInto(const std::string& userStorePath);

  /// Creates the store's folder, readable by every user, when it is missing. Called before
  /// writing to the store, which every user's programs read.
  static bool PrepareFolder();
  /// Makes the store file readable by every user (writable by its owner only).
  static bool ShareWithEveryUser();
};
