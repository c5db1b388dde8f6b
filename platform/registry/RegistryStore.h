#pragma once

#include "RegistryKey.h"
#include "RegistryTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

/// The per-user registry: keys below three roots, each key holding typed values. Key and
/// value names compare without regard to ASCII case and keep the spelling they were first
/// written with. Sub-key paths are names separated by '\'; the empty path is the root itself.
///
/// The store is one SQLite database. Nothing touches the disk until the first operation;
/// reading operations never create the file, writing operations create its folder and the
/// file when missing. Every change is one transaction, and writers wait for each other, so
/// several processes can use the store at once. A file that is not a store of this kind
/// (corrupt, or another program's database) makes every operation fail with StoreFailed;
/// it is never replaced.
///
/// Before its first operation a user's store receives the keys and values of the
/// default-user store (CDefaultUserStore) that it lacks, which creates it if needed.
class CRegistryStore {
public:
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

  /// Opens an existing key; creates nothing. NotFound when a level is missing.
  RegStatus OpenKey(RegRoot root, std::string_view subKey, CRegistryKey& key);
  /// Opens the key, creating every missing level in one transaction.
  RegStatus CreateKey(RegRoot root, std::string_view subKey, CRegistryKey& key);
  /// Deletes the key with all its sub-keys and values. The root itself cannot be deleted.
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
  RegStatus WalkPath(RegRoot root, const std::vector<std::string_view>& names, bool create,
                     CRegistryKey& key);

  std::string path_;
  sqlite3* db_ = nullptr;
  bool schemaReady_ = false;
  bool receivesDefaults_;
};
