/*
 * Keeps a registry of keys and typed values in an SQLite file. Keys form a tree in the keys table
 * under three fixed root rows, and values sit in entries keyed by key id and name; both kinds of
 * name match without regard to case. Every public operation first calls Connect. Connect copies
 * missing default-user keys once, opens the file lazily and writes the schema only for a writer,
 * so readers of a missing or blank file get Empty and answer as if nothing were stored. Each
 * operation then runs in its own Transaction, and Failure maps the last SQLite error to a
 * RegStatus.
 */
#include "RegistryStore.h"

#include "DefaultUserStore.h"
#include "SqliteStatement.h"

#include <sqlite3.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace registry {

namespace {

// Bumped only together with a migration; a store of another version is left alone.
constexpr std::int64_t kSchemaVersion = 1;

// Roots have fixed rows; every other key hangs below one of them.
std::int64_t RootId(RegRoot root) {
  // The ids match the rows kSchema inserts for the three roots; any other value falls back to the
  // current user's root.
  switch (root) {
    case RegRoot::ClassesRoot:
      return 1;
    case RegRoot::LocalMachine:
      return 2;
    case RegRoot::CurrentUser:
      return 3;
  }
  return 3;
}

// Runs as one script inside the writer's transaction in Connect. ON DELETE CASCADE removes a key's
// values when its row goes. NOCASE makes UNIQUE(parent, name) and lookups ignore case, so Run and
// RUN under one parent are the same key. user_version records the version ReadSchema checks.
constexpr const char* kSchema = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
INSERT INTO keys(id, parent, name) VALUES
  (1, NULL, 'HKEY_CLASSES_ROOT'), (2, NULL, 'HKEY_LOCAL_MACHINE'), (3, NULL, 'HKEY_CURRENT_USER');
CREATE TABLE entries(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, name)) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

/// Splits "a\b\c" into its names; false for an empty name anywhere ("a\\b", "\a", "a\").
bool SplitPath(std::string_view path, std::vector<std::string_view>& names) {
  names.clear();
  // An empty path names the root itself and gives no names.
  if (path.empty()) return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('\\', start);
    // At the last name end is npos and substr clamps the length, so the name runs to the end of
    // path.
    const std::string_view name = path.substr(start, end - start);
    if (name.empty()) return false;
    names.push_back(name);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

/// Creates every missing folder of the path with mode 0700, as XDG asks for config folders.
bool MakeFolders(const std::string& folder) {
  // pos starts at 1 so an absolute folder's leading slash never yields an empty prefix: for /a/b
  // the prefixes made are /a and /a/b.
  for (std::size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    const std::string prefix = folder.substr(0, pos);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported when a file stands where a folder should be, so the result is checked
  // to be a directory.
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

/// One transaction; rolled back unless committed.
class Transaction {
public:
  Transaction(sqlite3* db, bool writing) : db_(db) {
    // Writers queue behind each other's transactions; generous, since a loaded machine can
    // hold a lock for a while and failing a settings write is worse than waiting.
    sqlite3_busy_timeout(db_, writing ? CRegistryStore::kWriteWaitMs : CRegistryStore::kReadWaitMs);
    // IMMEDIATE takes the write lock at once (waiting through the busy timeout), so a
    // writer never has to upgrade a read lock, which SQLite can only refuse.
    open_ = sqlite3_exec(db_, writing ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) ==
            SQLITE_OK;
  }
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool IsOpen() const { return open_; }
  bool Commit() {
    // A failed COMMIT leaves open_ set, so the destructor still rolls back.
    if (!open_) return false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    open_ = false;
    return true;
  }

private:
  sqlite3* db_;
  bool open_ = false;
};

enum class SchemaState { Ours, Blank, Foreign };

SchemaState ReadSchema(sqlite3* db) {
  CSqliteStatement version(db, "PRAGMA user_version");
  // A store whose version cannot be read is treated as not ours and left alone.
  if (!version.Step()) return SchemaState::Foreign;
  const std::int64_t number = version.ColumnInt(0);
  if (number == kSchemaVersion) return SchemaState::Ours;
  // Example: version 2 is Foreign. Version 0 with one table is some other database and also
  // Foreign. Version 0 with no tables is a fresh file the schema may be written to.
  if (number != 0) return SchemaState::Foreign;
  CSqliteStatement tables(db, "SELECT count(*) FROM sqlite_master");
  if (!tables.Step()) return SchemaState::Foreign;
  return tables.ColumnInt(0) == 0 ? SchemaState::Blank : SchemaState::Foreign;
}

std::string Child(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + '\\' + name;
}

/// Gives the user's key at path, creating it only when missing so a complete store is not
/// written to at all.
RegStatus OpenOrCreate(CRegistryStore& store, const std::string& path, CRegistryKey& key) {
  const RegStatus status = store.OpenKey(RegRoot::CurrentUser, path, key);
  // Only NotFound leads to creating; success and every failure are returned unchanged.
  if (status != RegStatus::NotFound) return status;
  return store.CreateKey(RegRoot::CurrentUser, path, key);
}

}  // namespace

std::string CRegistryStore::DefaultPath() {
  std::string config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored. Example: with it unset and HOME=/home/u, the store lies
  // under /home/u/.config.
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      const passwd* entry = getpwuid(getuid());
      // With no usable HOME the password database is asked, and the file-system root is the last
      // resort.
      home = entry != nullptr ? entry->pw_dir : "/";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/quillbox/registry.db";
}

RegStatus CRegistryStore::CopyDefaultUserKeysInto(const std::string& userStorePath) {
  struct stat info {};
  const std::string sourcePath = CDefaultUserStore::Path();
  if (stat(sourcePath.c_str(), &info) != 0)
    return errno == ENOENT ? RegStatus::Success : RegStatus::StoreFailed;
  // Neither store copies defaults into itself, or the copy would start another copy.
  CRegistryStore source(sourcePath, false);
  CRegistryStore target(userStorePath, false);

  // Paths still to visit; a work list rather than recursion, so depth costs no stack.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    // Popping from the back visits keys depth first. Sub-key names come from the source, so
    // created keys take the source's spelling.
    const std::string path = std::move(pending.back());
    pending.pop_back();
    CRegistryKey from;
    std::vector<RegValueInfo> values;
    std::vector<std::string> subKeys;
    RegStatus status = source.OpenKey(RegRoot::CurrentUser, path, from);
    if (status == RegStatus::Success) status = source.EnumValues(from, values);
    if (status == RegStatus::Success) status = source.EnumSubKeys(from, subKeys);
    if (status != RegStatus::Success) return RegStatus::StoreFailed;

    // The root always exists; only keys below it and values need the user's side.
    if (!path.empty() || !values.empty()) {
      CRegistryKey to;
      status = OpenOrCreate(target, path, to);
      for (const RegValueInfo& value : values) {
        if (status != RegStatus::Success) break;
        // Querying with every pointer null only tests existence: Success leaves the user's value
        // untouched, and NotFound writes the default.
        status = target.QueryValue(to, value.name, nullptr, nullptr, nullptr);
        if (status == RegStatus::NotFound)
          status = target.SetValue(to, value.name, value.type, value.data.data(),
                                   static_cast<std::uint32_t>(value.data.size()));
      }
      // The first failure on the user's side ends the copy with that status.
      if (status != RegStatus::Success) return status;
    }
    for (const std::string& name : subKeys) pending.push_back(Child(path, name));
  }
  return RegStatus::Success;
}

CRegistryStore::CRegistryStore(std::string path, bool receivesDefaults)
    : path_(std::move(path)), receivesDefaults_(receivesDefaults) {}

CRegistryStore::~CRegistryStore() { sqlite3_close(db_); }

CRegistryStore::Connection CRegistryStore::Connect(bool forWriting) {
  // Cleared before copying; the copy opens this same path through a second store object built with
  // receivesDefaults false.
  if (receivesDefaults_) {
    // Once per store object; a failed copy leaves the user's own keys usable as they are.
    receivesDefaults_ = false;
    CopyDefaultUserKeysInto(path_);
  }
  if (db_ == nullptr) {
    struct stat info {};
    // stat tells a missing file apart from other errors before SQLite gets a chance to create it.
    if (stat(path_.c_str(), &info) != 0) {
      if (errno != ENOENT) return Connection::Failed;
      // A reader never creates the file; a missing store reads as Empty.
      if (!forWriting) return Connection::Empty;
      const std::size_t slash = path_.rfind('/');
      // Only writers create folders; a path whose only slash is the first character needs none.
      if (slash != std::string::npos && slash > 0 && !MakeFolders(path_.substr(0, slash)))
        return Connection::Failed;
    }
    // Without SQLITE_OPEN_CREATE a reader cannot create the file, even if it vanished after the
    // stat.
    const int flags = SQLITE_OPEN_READWRITE | (forWriting ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed and db_
      // reset, and the next call tries again.
      sqlite3_close(db_);
      db_ = nullptr;
      return Connection::Failed;
    }
    // Foreign-key enforcement, and with it the cascades, is an SQLite setting of each connection
    // that starts off.
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  // The wait is set on every call because one connection serves both readers and writers.
  sqlite3_busy_timeout(db_, forWriting ? kWriteWaitMs : kReadWaitMs);
  // schemaReady_ caches a verified schema, so ReadSchema runs only until its first success.
  if (schemaReady_) return Connection::Ready;

  switch (ReadSchema(db_)) {
    case SchemaState::Ours:
      schemaReady_ = true;
      return Connection::Ready;
    case SchemaState::Foreign:
      return Connection::Failed;
    case SchemaState::Blank:
      break;
  }
  // A reader never writes the schema; a blank file answers as Empty.
  if (!forWriting) return Connection::Empty;
  Transaction transaction(db_, true);
  if (!transaction.IsOpen()) return Connection::Failed;
  // Another process may have set the store up while this one waited for the lock.
  const SchemaState state = ReadSchema(db_);
  if (state == SchemaState::Foreign) return Connection::Failed;
  // When another process finished first the state is Ours, and only the empty transaction is
  // committed.
  if (state == SchemaState::Blank &&
      sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK)
    return Connection::Failed;
  if (!transaction.Commit()) return Connection::Failed;
  schemaReady_ = true;
  return Connection::Ready;
}

RegStatus CRegistryStore::Failure() const {
  // A primary code is the low byte of an extended one, so SQLITE_BUSY_SNAPSHOT counts as
  // SQLITE_BUSY. With no connection the result is StoreFailed.
  const int code = db_ != nullptr ? sqlite3_errcode(db_) & 0xFF : SQLITE_ERROR;
  if (code == SQLITE_BUSY) return RegStatus::StoreBusy;
  // Only a file already seen to be a store of ours is damaged; any other is not a store.
  if (code == SQLITE_CORRUPT && schemaReady_) return RegStatus::StoreDamaged;
  return RegStatus::StoreFailed;
}

bool CRegistryStore::IsDamaged() {
  CSqliteStatement check(db_, "PRAGMA integrity_check(1)");
  // integrity_check(1) stops after one problem, and its first row reads ok only for an intact
  // file; a failed step also counts as damaged.
  return !check.Step() || check.ColumnText(0) != "ok";
}

// Gives nothing when the store is ready and the caller should go on. Otherwise it gives the status
// to return: Failure's status for a failed connection, or the caller's whenEmpty for a missing or
// blank store, e.g. NotFound for a lookup, or Success for an enumeration that then reports no
// items.
std::optional<RegStatus> CRegistryStore::ConnectForReading(RegStatus whenEmpty) {
  switch (Connect(false)) {
    case Connection::Failed:
      return Failure();
    case Connection::Empty:
      return whenEmpty;
    case Connection::Ready:
      break;
  }
  return std::nullopt;
}

RegStatus CRegistryStore::WalkPath(RegRoot root, const std::vector<std::string_view>& names,
                                   bool create, CRegistryKey& key) {
  std::int64_t id = RootId(root);
  std::string stored;
  for (const std::string_view name : names) {
    // One lookup per level. NOCASE lets software find a key stored as Software, and stored
    // collects the stored spelling, so the opened key's Path reads Software.
    CSqliteStatement find(db_, "SELECT id, name FROM keys WHERE parent = ?1 AND name = ?2");
    find.Bind(1, id).Bind(2, name);
    if (find.Step()) {
      id = find.ColumnInt(0);
      if (!stored.empty()) stored += '\\';
      stored += find.ColumnText(1);
      continue;
    }
    // A step that fails is told apart from one that finds no row.
    if (find.Failed()) return Failure();
    if (!create) return RegStatus::NotFound;
    CSqliteStatement insert(db_, "INSERT INTO keys(parent, name) VALUES(?1, ?2)");
    if (!insert.Bind(1, id).Bind(2, name).Run()) return Failure();
    // The new key's id is the row just inserted; AUTOINCREMENT keeps ids of deleted keys from
    // being handed out again.
    id = sqlite3_last_insert_rowid(db_);
    if (!stored.empty()) stored += '\\';
    stored += name;
  }
  key = CRegistryKey(root, id, std::move(stored));
  return RegStatus::Success;
}

RegStatus CRegistryStore::OpenKey(RegRoot root, std::string_view subKey, CRegistryKey& key) {
  // Closed first, so every failure leaves the caller's key closed.
  key.Close();
  std::vector<std::string_view> names;
  if (!SplitPath(subKey, names)) return RegStatus::InvalidArgument;
  switch (Connect(false)) {
    case Connection::Failed:
      return Failure();
    case Connection::Empty:
      // A missing or blank store still has its roots, so only the root itself opens.
      if (!names.empty()) return RegStatus::NotFound;
      key = CRegistryKey(root, RootId(root), "");
      return RegStatus::Success;
    case Connection::Ready:
      break;
  }
  // The read transaction makes every level of the walk see one snapshot of the tree.
  Transaction transaction(db_, false);
  if (!transaction.IsOpen()) return Failure();
  return WalkPath(root, names, false, key);
}

RegStatus CRegistryStore::CreateKey(RegRoot root, std::string_view subKey, CRegistryKey& key) {
  key.Close();
  std::vector<std::string_view> names;
  // An empty path is allowed and gives the root; more than kMaxKeyDepth names is refused before
  // anything is created.
  if (!SplitPath(subKey, names) || names.size() > kMaxKeyDepth) return RegStatus::InvalidArgument;
  if (Connect(true) != Connection::Ready) return Failure();
  Transaction transaction(db_, true);
  if (!transaction.IsOpen()) return Failure();
  CRegistryKey created;
  const RegStatus status = WalkPath(root, names, true, created);
  if (status != RegStatus::Success) return status;
  if (!transaction.Commit()) return Failure();
  // The key is set only after the commit, so a failed commit leaves it closed.
  key = created;
  return RegStatus::Success;
}

RegStatus CRegistryStore::DeleteKey(RegRoot root, std::string_view subKey) {
  std::vector<std::string_view> names;
  // An empty path would name a root, which cannot be deleted.
  if (!SplitPath(subKey, names) || names.empty()) return RegStatus::InvalidArgument;
  // Connecting as a reader: deleting from a store that does not exist must not create it.
  if (const std::optional<RegStatus> early = ConnectForReading(RegStatus::NotFound)) return *early;
  Transaction transaction(db_, true);
  if (!transaction.IsOpen()) return Failure();
  CRegistryKey key;
  const RegStatus status = WalkPath(root, names, false, key);
  if (status != RegStatus::Success) return status;
  // Deepest keys first, so each delete cascades only to the key's own values: deleting the
  // top key alone would cascade once per level, which SQLite stops at 1000 levels.
  CSqliteStatement tree(db_,
                        "WITH RECURSIVE below(id, depth) AS (SELECT ?1, 0 UNION ALL "
                        "SELECT keys.id, below.depth + 1 FROM keys JOIN below "
                        "ON keys.parent = below.id) SELECT id FROM below ORDER BY depth DESC");
  std::vector<std::int64_t> ids;
  // Example: deleting A with child B and grandchild C yields the ids of C, B and A in that order.
  tree.Bind(1, key.Id());
  while (tree.Step()) ids.push_back(tree.ColumnInt(0));
  if (tree.Failed()) return Failure();
  for (const std::int64_t id : ids) {
    CSqliteStatement remove(db_, "DELETE FROM keys WHERE id = ?1");
    if (!remove.Bind(1, id).Run()) return Failure();
  }
  // Every early return leaves the transaction to roll back, so a failure removes no part of the
  // tree.
  return transaction.Commit() ? RegStatus::Success : Failure();
}

RegStatus CRegistryStore::QueryValue(const CRegistryKey& key, std::string_view name,
                                     std::uint32_t* type, std::uint8_t* data, std::uint32_t* size) {
  // data without size is refused, since the buffer's capacity would be unknown.
  if (!key.IsOpen() || (data != nullptr && size == nullptr)) return RegStatus::InvalidArgument;
  if (const std::optional<RegStatus> early = ConnectForReading(RegStatus::NotFound)) return *early;
  CSqliteStatement select(db_, "SELECT type, data FROM entries WHERE key = ?1 AND name = ?2");
  if (!select.Bind(1, key.Id()).Bind(2, name).Step())
    return select.Failed() ? Failure() : RegStatus::NotFound;
  const std::size_t bytes = select.ColumnBytes(1);
  if (bytes > UINT32_MAX) return RegStatus::StoreFailed;
  if (type != nullptr) *type = static_cast<std::uint32_t>(select.ColumnInt(0));
  // Example: 10 stored bytes with *size of 4 set *size to 10 and give MoreData, with *type already
  // written, and the caller retries with 10 bytes. A null data only reports the size.
  if (data != nullptr && bytes > *size) {
    *size = static_cast<std::uint32_t>(bytes);
    return RegStatus::MoreData;
  }
  // A zero-length value copies nothing.
  if (data != nullptr && bytes > 0) std::memcpy(data, select.ColumnBlob(1), bytes);
  if (size != nullptr) *size = static_cast<std::uint32_t>(bytes);
  return RegStatus::Success;
}

RegStatus CRegistryStore::SetValue(const CRegistryKey& key, std::string_view name,
                                   std::uint32_t type, const std::uint8_t* data,
                                   std::uint32_t size) {
  if (!key.IsOpen() || (data == nullptr && size != 0)) return RegStatus::InvalidArgument;
  if (Connect(true) != Connection::Ready) return Failure();
  Transaction transaction(db_, true);
  if (!transaction.IsOpen()) return Failure();
  CSqliteStatement exists(db_, "SELECT 1 FROM keys WHERE id = ?1");
  // A key deleted while held open has no row any more and is reported as KeyDeleted, unless the
  // file proves damaged, which can also hide the row.
  if (!exists.Bind(1, key.Id()).Step()) {
    if (exists.Failed()) return Failure();
    return IsDamaged() ? RegStatus::StoreDamaged : RegStatus::KeyDeleted;
  }
  // On a name that exists in another case, only type and data change: the name keeps the
  // spelling it was first written with.
  CSqliteStatement upsert(db_,
                          "INSERT INTO entries(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                          "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, "
                          "data = excluded.data");
  upsert.Bind(1, key.Id()).Bind(2, name).Bind(3, static_cast<std::int64_t>(type));
  if (!upsert.BindBlob(4, data, size).Run()) return Failure();
  return transaction.Commit() ? RegStatus::Success : Failure();
}

RegStatus CRegistryStore::DeleteValue(const CRegistryKey& key, std::string_view name) {
  if (!key.IsOpen()) return RegStatus::InvalidArgument;
  // Like DeleteKey, a missing or blank store answers NotFound without being created.
  if (const std::optional<RegStatus> early = ConnectForReading(RegStatus::NotFound)) return *early;
  Transaction transaction(db_, true);
  if (!transaction.IsOpen()) return Failure();
  CSqliteStatement remove(db_, "DELETE FROM entries WHERE key = ?1 AND name = ?2");
  if (!remove.Bind(1, key.Id()).Bind(2, name).Run()) return Failure();
  // No row removed means no such value; the unused transaction is rolled back on return.
  if (sqlite3_changes(db_) == 0) return RegStatus::NotFound;
  return transaction.Commit() ? RegStatus::Success : Failure();
}

RegStatus CRegistryStore::EnumValues(const CRegistryKey& key, std::vector<RegValueInfo>& values) {
  values.clear();
  if (!key.IsOpen()) return RegStatus::InvalidArgument;
  if (const std::optional<RegStatus> early = ConnectForReading(RegStatus::Success)) return *early;
  // ORDER BY uses the column's NOCASE collation, so values are listed without regard to case.
  CSqliteStatement select(db_, "SELECT name, type, data FROM entries WHERE key = ?1 ORDER BY name");
  select.Bind(1, key.Id());
  while (select.Step()) {
    RegValueInfo value;
    value.name = select.ColumnText(0);
    value.type = static_cast<std::uint32_t>(select.ColumnInt(1));
    const auto* bytes = static_cast<const std::uint8_t*>(select.ColumnBlob(2));
    value.data.assign(bytes, bytes + select.ColumnBytes(2));
    values.push_back(std::move(value));
  }
  return select.Failed() ? Failure() : RegStatus::Success;
}

RegStatus CRegistryStore::EnumSubKeys(const CRegistryKey& key, std::vector<std::string>& names) {
  names.clear();
  if (!key.IsOpen()) return RegStatus::InvalidArgument;
  if (const std::optional<RegStatus> early = ConnectForReading(RegStatus::Success)) return *early;
  // Only direct children are listed, each with its stored spelling and in the same case-blind
  // order.
  CSqliteStatement select(db_, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
  select.Bind(1, key.Id());
  while (select.Step()) names.emplace_back(select.ColumnText(0));
  return select.Failed() ? Failure() : RegStatus::Success;
}

}  // namespace registry
