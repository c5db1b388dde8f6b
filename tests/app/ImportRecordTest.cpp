/*
 * Tests the import record, an SQLite database that remembers which camera item was copied to which
 * folder under which name. The helpers build fixed digests and copies. Query reads one value back
 * through its own read-only connection, so each check sees what is stored in the file and not only
 * what the record object reports. The tests cover the default path taken from XDG_STATE_HOME or
 * HOME, adding and listing copies per folder and camera, rewriting a copy's disk data, taking over
 * a first-version database, and refusing a database that another program made.
 */
#include "ImportRecord.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every byte of the digest is `fill`, so distinct small numbers give distinct digests that compare
// by value, as in Digest(1) against Digest(9).
fileio::ContentDigest Digest(std::uint8_t fill) {
  fileio::ContentDigest digest;
  digest.fill(fill);
  return digest;
}

// Size and time are fixed, so two copies differ only by folder, name and hash. Item and copy hash
// start equal, which lets a later UpdateCopy be seen changing the copy hash alone.
RecordedCopy Copy(const std::string& folder, const std::string& name, std::uint8_t hash) {
  RecordedCopy copy;
  copy.folder = folder;
  copy.name = name;
  copy.sizeBytes = 1000;
  copy.modifiedNs = 1500000000'000000000;
  copy.itemHash = Digest(hash);
  copy.copyHash = Digest(hash);
  return copy;
}

/// One text a statement on the database at `path` gives.
std::string Query(const fs::path& path, const char* sql) {
  // Each step can fail; any failure leaves `text` empty. sqlite3_finalize and sqlite3_close also
  // accept the null handles left behind by an earlier failure.
  sqlite3* db = nullptr;
  std::string text;
  sqlite3_stmt* statement = nullptr;
  // The && chain stops at the first failing step, so a file that does not open, a statement that
  // does not prepare and a statement that yields no row all give "".
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return text;
}

TEST(ImportRecord, LivesInTheUsersStateFolder) {
  {
    // The inner block ends this ScopedEnv before the second case sets its own variables.
    const ScopedEnv state("XDG_STATE_HOME", "/state/home");
    EXPECT_EQ(CImportRecord::DefaultPath(), "/state/home/pixferry/imports.db");
  }
  // A relative XDG_STATE_HOME must be ignored, so the path falls back to HOME plus .local/state.
  const ScopedEnv relative("XDG_STATE_HOME", "relative/ignored");
  const ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(CImportRecord::DefaultPath(), "/home/someone/.local/state/pixferry/imports.db");
}

TEST(ImportRecord, FindsACamerasCopiesInAFolderNewestFirst) {
  TempDir dir;
  // Two levels of the path do not exist yet; the record must make state/pixferry itself, with mode
  // 0700 as checked below.
  const fs::path path = dir / "state" / "pixferry" / "imports.db";
  CImportRecord record(path.string());
  ASSERT_TRUE(record.IsOpen());
  struct stat folder {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the state folder is the user's own";
  // The journal mode is read through a second connection, which shows WAL is set in the file and
  // not only on the record's own handle.
  EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "wal");

  const CameraItemIdentity item{"EOS R6", "083012345", "/DCIM/100CANON/IMG_0001.CR3", 1500000000,
                                1000};
  CameraItemIdentity otherCamera = item;
  otherCamera.deviceName = "EOS R5";
  // Add returns the new row's id; 0 stands for failure, as the last test expects from a record
  // that is not open.
  const std::int64_t first = record.Add(item, Copy("/p/", "IMG_0001.CR3", 1));
  const std::int64_t second = record.Add(item, Copy("/p/", "IMG_0001 (2).CR3", 2));
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  // Of the four rows only two match folder "/p/" and device "EOS R6": this one is in another
  // folder and the next is from another camera.
  record.Add(item, Copy("/elsewhere/", "IMG_0001.CR3", 3));
  record.Add(otherCamera, Copy("/p/", "X.CR3", 4));

  // Newest first: the second copy added comes back at index 0.
  std::vector<RecordedImport> imports = record.ImportsIn("/p/", "EOS R6");
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[0].copy.name, "IMG_0001 (2).CR3");
  EXPECT_EQ(imports[1].copy.name, "IMG_0001.CR3");
  EXPECT_EQ(imports[1].copy.id, first);
  EXPECT_EQ(imports[1].copy.itemHash, Digest(1));
  EXPECT_EQ(imports[1].item.deviceSerial, item.deviceSerial);
  EXPECT_EQ(imports[1].item.itemPath, item.itemPath);
  EXPECT_EQ(imports[1].item.cameraTime, item.cameraTime);
  EXPECT_EQ(imports[1].item.sizeBytes, item.sizeBytes);

  // Only the copy's size, time and hash change; the item hash keeps what was read from the camera.
  ASSERT_TRUE(record.UpdateCopy(first, 800, 1500000000'000000007, Digest(9)));
  imports = record.ImportsIn("/p/", "EOS R6");
  EXPECT_EQ(imports[1].copy.sizeBytes, 800u);
  EXPECT_EQ(imports[1].copy.modifiedNs, 1500000000'000000007);
  EXPECT_EQ(imports[1].copy.copyHash, Digest(9));
  EXPECT_EQ(imports[1].copy.itemHash, Digest(1)) << "the camera's data stays as it was read";
  EXPECT_TRUE(record.ImportsIn("/nowhere/", "EOS R6").empty());
}

// A record of the first version did not say whether a copy was still to be turned: its
// copies count as done, and new ones say.
TEST(ImportRecord, KnowsWhichCopiesAreStillToBeTurnedAndTakesEarlierRecordsAsDone) {
  // Builds a first-version database by hand, with no column for a pending turn, and marks it with
  // that version's application id and user_version 1.
  TempDir dir;
  const fs::path path = dir / "imports.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, R"sql(
      CREATE TABLE copies(id INTEGER PRIMARY KEY, device_name TEXT NOT NULL,
        device_serial TEXT NOT NULL, item_path TEXT NOT NULL, item_time INTEGER NOT NULL,
        item_size INTEGER NOT NULL, item_hash BLOB NOT NULL, copy_folder TEXT NOT NULL,
        copy_name TEXT NOT NULL, copy_size INTEGER NOT NULL, copy_mtime_ns INTEGER NOT NULL,
        copy_hash BLOB NOT NULL, recorded_at INTEGER NOT NULL);
      CREATE INDEX copies_in_folder ON copies(copy_folder, device_name);
      INSERT INTO copies VALUES(7, 'cam', '', '/OLD.JPG', 1, 1000, zeroblob(16), '/p/', 'OLD.JPG',
                                1000, 5, zeroblob(16), 1);
      PRAGMA application_id = 1350059634;
      PRAGMA user_version = 1;)sql",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // Opening it must upgrade it in place to user_version 2 and keep row 7.
  CImportRecord record(path.string());
  ASSERT_TRUE(record.IsOpen());
  RecordedCopy toTurn = Copy("/p/", "NEW.JPG", 2);
  toTurn.turnPending = true;
  const std::int64_t added = record.Add({"cam", "", "/NEW.JPG", 1, 1000}, toTurn);
  std::vector<RecordedImport> imports = record.ImportsIn("/p/", "cam");
  ASSERT_EQ(imports.size(), 2u);
  EXPECT_EQ(imports[1].copy.name, "OLD.JPG");
  EXPECT_FALSE(imports[1].copy.turnPending) << "an earlier record's copy is done";
  EXPECT_TRUE(imports[0].copy.turnPending);
  EXPECT_EQ(Query(path, "PRAGMA user_version"), "2");

  // MarkTurned clears the pending flag of the row that Add returned.
  ASSERT_TRUE(record.MarkTurned(added));
  EXPECT_FALSE(record.ImportsIn("/p/", "cam")[0].copy.turnPending);
  // A second copy that is still to be turned; rewriting it with UpdateCopy must count it as done
  // too.
  const std::int64_t turned = record.Add({"cam", "", "/T.JPG", 1, 1000}, toTurn);
  ASSERT_TRUE(record.UpdateCopy(turned, 900, 6, Digest(3)));
  EXPECT_FALSE(record.ImportsIn("/p/", "cam")[0].copy.turnPending) << "a rewritten copy is done";
}

// A database without the record's schema must be left untouched: the record stays closed, says so
// on stderr, Add returns 0, the other program's row is unchanged, and no journal or WAL file is
// left beside it.
TEST(ImportRecord, LeavesADatabaseOfAnotherProgramAlone) {
  TempDir dir;
  const fs::path path = dir / "imports.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  testing::internal::CaptureStderr();
  CImportRecord record(path.string());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(record.IsOpen());
  EXPECT_NE(said.find("left as it is"), std::string::npos) << said;
  EXPECT_EQ(record.Add({"cam", "", "/a.jpg", 1, 1}, Copy("/p/", "a.jpg", 1)), 0);
  EXPECT_EQ(Query(path, "SELECT text FROM notes"), "mine");
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"imports.db"});
}

}  // namespace
