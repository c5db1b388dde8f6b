#pragma once

#include "RegistryKey.h"
#include "RegistryTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace registry {

/// The per-user registry: keys below three roots, each key holding typed values. Key and
/// value names compare without regard to ASCII case and keep the spelling they were first
/// written with. Sub-key paths are names separated by '\'; the empty path is the root itself.
///
/// The store is one SQLite database. Nothing touches the disk until the first operation;
/// reading operations never create the file, writing operations create its folder and the
/// file when missing. Every change is one transaction, and writers wait for each other, so
/// several processes can use the store at once. A file that is not a store of this kind
/// (corrupt, or another program's database) makes every operation fail with StoreFailed;
/// it is never replaced. A store of ours with a damaged part gives StoreDamaged where an
/// operation meets the damage. A store that another process holds longer than an operation waits
/// gives StoreBusy: a reading operation waits kReadWaitMs (a change holds the store for
/// milliseconds, so a longer hold is someone else's long transaction, and a program
/// reading its settings at start-up should not hang on it), a writing one kWriteWaitMs.
///
/// Keys nest at most kMaxKeyDepth levels below their root.
///
/// Before its first operation a user's store receives the keys and values of the
/// default-user store (CDefaultUserStore) that it lacks, which creates it if needed.
class CRegistryStore {
public:
  /// Deepest key CreateKey makes, in levels below the root (as on the original platform).
  static constexpr std::size_t kMaxKeyDepth = 512;
  static constexpr int kReadWaitMs = 2000;
  static constexpr int kWriteWaitMs = 30000;

  /// $XDG_CONFIG_HOME/quillbox/registry.db, or ~/.config/quillbox/registry.db when
  /// XDG_CONFIG_HOME is unset, empty or relative.
  static std::string DefaultPath();

  /// receivesDefaults: false for a store that must not take the default-user store's keys
  /// (that store itself, or a copy's target).
  explicit CRegistryStore(std::string path = DefaultPath(), bool receivesDefaults = true);
  ~CRegistryStore();
  CRegistryStore(const CRegistryStore&) = delete;
  CRegistryStore& operator=(const CRegistryStore&) = delete;

  const std::string& Path() const { return path_; }

  /// Adds to the store at userStorePath every key and value of the default-user store's
  /// HKEY_CURRENT_USER that it lacks. Without a default store, or with nothing missing,
  /// nothing is written (a missing user's store stays missing). StoreFailed when either
  /// store cannot be used; what was copied before stays.
  static RegStatus CopyDefaultUserKeysInto(const std::string& userStorePath);

  /// Opens an existing key; creates nothing. NotFound when a level is missing.
  RegStatus OpenKey(RegRoot root, std::string_view subKey, CRegistryKey& key);
  /// Opens the key, creating every missing level in one transaction. InvalidArgument for a
  /// path of more than kMaxKeyDepth names.
  RegStatus CreateKey(RegRoot root, std::string_view subKey, CRegistryKey& key);
  /// Deletes the key with all its sub-keys and values, however deeply they nest (a store
  /// written by another program may hold deeper keys than CreateKey makes). The root itself
  /// cannot be deleted.
  RegStatus DeleteKey(RegRoot root, std::string_view subKey);

  /// Reads a value. With data null, reports only its type and size (either may be null).
  /// With data given, *size is the capacity in bytes: a larger value gives MoreData, leaves
  /// data untouched and sets *size to the size needed. On success *size is the value's size.
  RegStatus QueryValue(const CRegistryKey& key, std::string_view name, std::uint32_t* type,
                       std::uint8_t* data, std::uint32_t* size);
  /// Writes a value with exactly the bytes given, replacing any value of that name.
  RegStatus SetValue(const CRegistryKey& key, std::string_view name, std::uint32_t type,
                     const std::uint8_t* data, std::uint32_t size);
  RegStatus DeleteValue(const CRegistryKey& key, std::string_view name);

  /// The key's values and direct sub-keys, ordered by name.
  RegStatus EnumValues(const CRegistryKey& key, std::vector<RegValueInfo>& values);
  RegStatus EnumSubKeys(const CRegistryKey& key, std::vector<std::string>& names);

private:
  enum class Connection { Ready, Empty, Failed };
  /// Opens the database and checks (a writer: sets up) its tables. Empty: there is no
  /// store yet and the caller only reads.
  Connection Connect(bool forWriting);
  /// Connects as a reader. Nothing when the store is ready; otherwise the status the
  /// operation ends with: StoreFailed, or whenEmpty when there is no store yet.
  std::optional<RegStatus> ConnectForReading(RegStatus whenEmpty);
  /// The status of a failed SQLite call: StoreBusy when the store was held too long,
  /// StoreDamaged when SQLite found a store of ours damaged, otherwise StoreFailed.
  RegStatus Failure() const;
  /// True when SQLite's integrity check finds fault with the store: a row that cannot be
  /// found may be a damaged page rather than a deleted key.
  bool IsDamaged();
  RegStatus WalkPath(RegRoot root, const std::vector<std::string_view>& names, bool create,
                     CRegistryKey& key);

  std::string path_;
  sqlite3* db_ = nullptr;
  bool schemaReady_ = false;
  bool receivesDefaults_;
};

}  // namespace registry
