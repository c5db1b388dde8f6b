#include "ImportRecord.h"

#include "registry/SqliteStatement.h"

#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

using registry::CSqliteStatement;

namespace {

// "PxFr": tells this program's record from any other SQLite file.
constexpr std::int64_t kApplicationId = 0x50784672;
// Bumped only together with a migration; a record of a later version is left alone.
constexpr std::int64_t kSchemaVersion = 2;
// Another Pixferry writing its own copy's row holds the lock for a moment only.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema = R"sql(
CREATE TABLE copies(
  id INTEGER PRIMARY KEY,
  device_name TEXT NOT NULL,
  device_serial TEXT NOT NULL,
  item_path TEXT NOT NULL,
  item_time INTEGER NOT NULL,
  item_size INTEGER NOT NULL,
  item_hash BLOB NOT NULL,
  copy_folder TEXT NOT NULL,
  copy_name TEXT NOT NULL,
  copy_size INTEGER NOT NULL,
  copy_mtime_ns INTEGER NOT NULL,
  copy_hash BLOB NOT NULL,
  recorded_at INTEGER NOT NULL,
  turn_pending INTEGER NOT NULL DEFAULT 0);
CREATE INDEX copies_in_folder ON copies(copy_folder, device_name);
PRAGMA application_id = 1350059634;
PRAGMA user_version = 2;
)sql";
// From each earlier version to the next, the one at [n - 1] from version n. Rows of version
// 1 did not say whether their copy was turned: they count as done.
constexpr const char* kMigrations[] = {
    "ALTER TABLE copies ADD COLUMN turn_pending INTEGER NOT NULL DEFAULT 0; "
    "PRAGMA user_version = 2;",
};
static_assert(std::size(kMigrations) == kSchemaVersion - 1, "a migration to every version");
static_assert(kApplicationId == 1350059634, "the schema sets this id");

bool IsDamage(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr ? entry->pw_dir : "/";
}

/// Creates the folder and every missing one above it, private to the user as the state
/// folder should be.
bool MakeFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::path made;
  for (const std::filesystem::path& step : std::filesystem::path(folder)) {
    made /= step;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return std::filesystem::is_directory(folder, error);
}

fileio::ContentDigest DigestOf(const CSqliteStatement& statement, int column) {
  fileio::ContentDigest digest{};
  if (statement.ColumnBytes(column) == digest.size())
    std::memcpy(digest.data(), statement.ColumnBlob(column), digest.size());
  return digest;
}

}  // namespace

std::string CImportRecord::DefaultPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The base folder must be absolute; a relative one is ignored, as the XDG rules say.
  const std::string folder =
      state != nullptr && state[0] == '/' ? state : HomeFolder() + "/.local/state";
  return folder + "/pixferry/imports.db";
}

CImportRecord::CImportRecord(std::string path) : m_path(std::move(path)) { Open(); }

CImportRecord::~CImportRecord() { Close(); }

void CImportRecord::Close() {
  sqlite3_finalize(m_versionStatement);
  m_versionStatement = nullptr;
  sqlite3_close(m_db);
  m_db = nullptr;
}

std::int64_t CImportRecord::Version() {
  std::int64_t changes = -1;
  // Asked at every walk: the statement is compiled once per database.
  if (m_db != nullptr && m_versionStatement == nullptr)
    sqlite3_prepare_v3(m_db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT,
                       &m_versionStatement, nullptr);
  if (m_versionStatement != nullptr) {
    if (sqlite3_step(m_versionStatement) == SQLITE_ROW)
      changes = sqlite3_column_int64(m_versionStatement, 0);
    sqlite3_reset(m_versionStatement);
  }
  // The database's own count starts again with each opening.
  return (m_opened << 32) + changes;
}

void CImportRecord::Open() {
  ++m_opened;
  const std::size_t slash = m_path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(m_path.substr(0, slash))) {
    std::fprintf(stderr, "pixferry: the import record's folder for %s cannot be made: %s\n",
                 m_path.c_str(), std::strerror(errno));
    return;
  }
  if (sqlite3_open_v2(m_path.c_str(), &m_db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "pixferry: the import record %s cannot be opened: %s\n", m_path.c_str(),
                 m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory");
    Close();
    return;
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // The schema is looked at first, so another program's database is never changed. Then
  // write-ahead logging: a reader never waits for a writer, and NORMAL flushes at
  // checkpoints, so a power cut can lose the last rows (their copies are then found by name,
  // time and size) but never damages the record.
  if (!PrepareSchema() ||
      sqlite3_exec(m_db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    if (IsDamage(sqlite3_errcode(m_db)))
      CheckDamage();
    else
      Close();
  }
}

bool CImportRecord::PrepareSchema() {
  // The version of this program's record (0: a blank database), or -1 for another database.
  const auto version = [this]() -> std::int64_t {
    CSqliteStatement facts(m_db,
                           "SELECT (SELECT application_id FROM pragma_application_id), "
                           "(SELECT user_version FROM pragma_user_version), "
                           "(SELECT count(*) FROM sqlite_master)");
    if (!facts.Step()) return -1;
    if (facts.ColumnInt(0) == 0 && facts.ColumnInt(1) == 0 && facts.ColumnInt(2) == 0) return 0;
    const std::int64_t found = facts.ColumnInt(1);
    return facts.ColumnInt(0) == kApplicationId && found >= 1 && found <= kSchemaVersion ? found
                                                                                         : -1;
  };
  std::int64_t found = version();
  if (found < 0) {
    if (!IsDamage(sqlite3_errcode(m_db)))
      std::fprintf(stderr,
                   "pixferry: %s is not an import record of this version; it is left as it is "
                   "and nothing is recorded\n",
                   m_path.c_str());
    return false;
  }
  if (found == kSchemaVersion) return true;
  if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  // Another Pixferry may have set it up or brought it up to date while this one waited for
  // the lock.
  found = version();
  bool done = found >= 0;
  if (done && found == 0)
    done = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  for (std::int64_t from = found; done && from >= 1 && from < kSchemaVersion; ++from)
    done = sqlite3_exec(m_db, kMigrations[from - 1], nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!done || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return true;
}

void CImportRecord::CheckDamage() {
  if (m_db == nullptr || !IsDamage(sqlite3_errcode(m_db))) return;
  const std::string reason = sqlite3_errmsg(m_db);
  Close();
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string aside = m_path + ".damaged-" + stamp;
  if (std::rename(m_path.c_str(), aside.c_str()) != 0) {
    std::fprintf(stderr,
                 "pixferry: the import record %s is damaged (%s) and cannot be moved "
                 "aside: %s; nothing is recorded\n",
                 m_path.c_str(), reason.c_str(), std::strerror(errno));
    return;
  }
  // The log and its index belong to the damaged file, never to the new one.
  for (const char* suffix : {"-wal", "-shm"})
    std::rename((m_path + suffix).c_str(), (aside + suffix).c_str());
  std::fprintf(stderr,
               "pixferry: the import record %s was damaged (%s); it was moved to %s and a new "
               "one is started\n",
               m_path.c_str(), reason.c_str(), aside.c_str());
  Open();
}

std::vector<RecordedImport> CImportRecord::ImportsIn(const std::string& folder,
                                                     const std::string& deviceName) {
  std::vector<RecordedImport> imports;
  if (m_db == nullptr) return imports;
  CSqliteStatement query(m_db,
                         "SELECT device_serial, item_path, item_time, item_size, item_hash, id, "
                         "copy_name, copy_size, copy_mtime_ns, copy_hash, turn_pending FROM copies "
                         "WHERE copy_folder = ?1 AND device_name = ?2 ORDER BY id DESC");
  query.Bind(1, folder).Bind(2, deviceName);
  // The device's name and the folder are the caller's: each row keeps only what differs.
  while (query.Step()) {
    RecordedImport& import = imports.emplace_back();
    import.item.deviceSerial = query.ColumnText(0);
    import.item.itemPath = query.ColumnText(1);
    import.item.cameraTime = query.ColumnInt(2);
    import.item.sizeBytes = static_cast<std::uint64_t>(query.ColumnInt(3));
    import.copy.itemHash = DigestOf(query, 4);
    import.copy.id = query.ColumnInt(5);
    import.copy.name = query.ColumnText(6);
    import.copy.sizeBytes = static_cast<std::uint64_t>(query.ColumnInt(7));
    import.copy.modifiedNs = query.ColumnInt(8);
    import.copy.copyHash = DigestOf(query, 9);
    import.copy.turnPending = query.ColumnInt(10) != 0;
  }
  if (query.Failed()) {
    CheckDamage();
    return {};
  }
  return imports;
}

std::int64_t CImportRecord::Add(const CameraItemIdentity& item, const RecordedCopy& copy) {
  if (m_db == nullptr) return 0;
  CSqliteStatement insert(
      m_db,
      "INSERT INTO copies(device_name, device_serial, item_path, item_time, item_size, item_hash, "
      "copy_folder, copy_name, copy_size, copy_mtime_ns, copy_hash, recorded_at, turn_pending) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  insert.Bind(1, item.deviceName)
      .Bind(2, item.deviceSerial)
      .Bind(3, item.itemPath)
      .Bind(4, item.cameraTime)
      .Bind(5, static_cast<std::int64_t>(item.sizeBytes))
      .BindBlob(6, copy.itemHash.data(), copy.itemHash.size())
      .Bind(7, copy.folder)
      .Bind(8, copy.name)
      .Bind(9, static_cast<std::int64_t>(copy.sizeBytes))
      .Bind(10, copy.modifiedNs)
      .BindBlob(11, copy.copyHash.data(), copy.copyHash.size())
      .Bind(12, static_cast<std::int64_t>(std::time(nullptr)))
      .Bind(13, std::int64_t{copy.turnPending ? 1 : 0});
  if (!insert.Run()) {
    CheckDamage();
    return 0;
  }
  return sqlite3_last_insert_rowid(m_db);
}

bool CImportRecord::UpdateCopy(std::int64_t id, std::uint64_t sizeBytes, std::int64_t modifiedNs,
                               const fileio::ContentDigest& copyHash) {
  if (m_db == nullptr) return false;
  CSqliteStatement update(
      m_db,
      "UPDATE copies SET copy_size = ?2, copy_mtime_ns = ?3, copy_hash = ?4, turn_pending = 0 "
      "WHERE id = ?1");
  update.Bind(1, id)
      .Bind(2, static_cast<std::int64_t>(sizeBytes))
      .Bind(3, modifiedNs)
      .BindBlob(4, copyHash.data(), copyHash.size());
  if (!update.Run()) {
    CheckDamage();
    return false;
  }
  return true;
}

bool CImportRecord::MarkTurned(std::int64_t id) {
  if (m_db == nullptr) return false;
  CSqliteStatement update(m_db, "UPDATE copies SET turn_pending = 0 WHERE id = ?1");
  update.Bind(1, id);
  if (!update.Run()) {
    CheckDamage();
    return false;
  }
  return true;
}
