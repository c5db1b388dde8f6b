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

fileio::ContentDigest Digest(std::uint8_t fill) {
  fileio::ContentDigest digest;
  digest.fill(fill);
  return digest;
}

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
  sqlite3* db = nullptr;
  std::string text;
  sqlite3_stmt* statement = nullptr;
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
    const ScopedEnv state("XDG_STATE_HOME", "/state/home");
    EXPECT_EQ(CImportRecord::DefaultPath(), "/state/home/pixferry/imports.db");
  }
  const ScopedEnv relative("XDG_STATE_HOME", "relative/ignored");
  const ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(CImportRecord::DefaultPath(), "/home/someone/.local/state/pixferry/imports.db");
}

TEST(ImportRecord, FindsACamerasCopiesInAFolderNewestFirst) {
  TempDir dir;
  const fs::path path = dir / "state" / "pixferry" / "imports.db";
  CImportRecord record(path.string());
  ASSERT_TRUE(record.IsOpen());
  struct stat folder {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the state folder is the user's own";
  EXPECT_EQ(Query(path, "PRAGMA journal_mode"), "wal");

  const CameraItemIdentity item{"EOS R6", "083012345", "/DCIM/100CANON/IMG_0001.CR3", 1500000000,
                                1000};
  CameraItemIdentity otherCamera = item;
  otherCamera.deviceName = "EOS R5";
  const std::int64_t first = record.Add(item, Copy("/p/", "IMG_0001.CR3", 1));
  const std::int64_t second = record.Add(item, Copy("/p/", "IMG_0001 (2).CR3", 2));
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  record.Add(item, Copy("/elsewhere/", "IMG_0001.CR3", 3));
  record.Add(otherCamera, Copy("/p/", "X.CR3", 4));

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

  ASSERT_TRUE(record.UpdateCopy(first, 800, 1500000000'000000007, Digest(9)));
  imports = record.ImportsIn("/p/", "EOS R6");
  EXPECT_EQ(imports[1].copy.sizeBytes, 800u);
  EXPECT_EQ(imports[1].copy.modifiedNs, 1500000000'000000007);
  EXPECT_EQ(imports[1].copy.copyHash, Digest(9));
  EXPECT_EQ(imports[1].copy.itemHash, Digest(1)) << "the camera's data stays as it was read";
  EXPECT_TRUE(record.ImportsIn("/nowhere/", "EOS R6").empty());
}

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
