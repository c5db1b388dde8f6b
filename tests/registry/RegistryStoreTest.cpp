/*
 * Exercises CRegistryStore and CRegistryKey directly against the SQLite file at StoreFile(). The
 * tests cover where the file lives and how keys are created, opened and deleted by backslash path.
 * They also cover case-insensitive names that keep their first spelling, exact storage of typed
 * values, size negotiation in QueryValue, and the status returned for foreign, busy or deep
 * stores. An opened CRegistryKey carries an Id that later value calls use, and once its key is
 * deleted the handle stays dead. Some tests open the file with SQLite to add rows or hold locks,
 * which ties them to the store's keys and entries tables.
 */
#include "ScopedEnv.h"
#include "TempDir.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace registry;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without adding a terminator, so B("one") is three bytes.
Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

class RegistryStoreTest : public ::testing::Test {
protected:
  std::filesystem::path StoreFile() const {
    return config_.dir().path() / "quillbox" / "registry.db";
  }

  /// Reads a value whole; NotFound etc. come back as the status.
  RegStatus Read(CRegistryStore& store, const CRegistryKey& key, const std::string& name,
                 std::uint32_t& type, Bytes& data) {
    // Read asks first with a null buffer to learn the size. It then fills a buffer of that size
    // with 0xEE, so any byte the store fails to write would show up.
    std::uint32_t size = 0;
    RegStatus status = store.QueryValue(key, name, &type, nullptr, &size);
    if (status != RegStatus::Success) return status;
    data.assign(size, 0xEE);
    return store.QueryValue(key, name, &type, data.data(), &size);
  }

  ScopedConfigHome config_;
};

TEST_F(RegistryStoreTest, LivesUnderXdgConfigHomeOrTheHomeFolder) {
  // Under the scoped config home the default path is StoreFile(). When XDG_CONFIG_HOME is empty or
  // relative, the path falls back to HOME/.config.
  EXPECT_EQ(CRegistryStore::DefaultPath(), StoreFile().string());
  const ScopedEnv home("HOME", "/home/tester");
  for (const char* xdg : {"", "relative/config"}) {
    SCOPED_TRACE(xdg);
    const ScopedEnv config("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(CRegistryStore::DefaultPath(), "/home/tester/.config/quillbox/registry.db");
  }
}

TEST_F(RegistryStoreTest, ReadingAMissingStoreCreatesNothing) {
  CRegistryStore store;
  CRegistryKey key;
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "Software", key), RegStatus::NotFound);
  // A failed open leaves the handle closed.
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(store.DeleteKey(RegRoot::CurrentUser, "Software"), RegStatus::NotFound);
  // The root itself always exists, even before the store does.
  ASSERT_EQ(store.OpenKey(RegRoot::CurrentUser, "", key), RegStatus::Success);
  EXPECT_EQ(store.QueryValue(key, "x", nullptr, nullptr, nullptr), RegStatus::NotFound);
  EXPECT_EQ(store.DeleteValue(key, "x"), RegStatus::NotFound);
  // None of the calls above, deletes included, creates the quillbox folder.
  EXPECT_FALSE(std::filesystem::exists(StoreFile().parent_path()));
}

TEST_F(RegistryStoreTest, CreatesEveryLevelAndMatchesNamesIgnoringCase) {
  CRegistryStore store;
  CRegistryKey key;
  // Creating a three-level path creates every missing level, and the folder is made with mode
  // 0700.
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "Software\\Orvelle\\Pixferry", key),
            RegStatus::Success);
  EXPECT_EQ(key.Path(), "Software\\Orvelle\\Pixferry");
  EXPECT_EQ(std::filesystem::status(StoreFile().parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  struct Case {
    const char* path;
    RegStatus status;
  };
  // Lookups match whole names regardless of case. A prefix such as Pixferr does not match, and an
  // empty segment from a leading, trailing or doubled backslash gives InvalidArgument rather than
  // NotFound.
  const Case cases[] = {{"Software", RegStatus::Success},
                        {"Software\\Orvelle", RegStatus::Success},
                        {"SOFTWARE\\orvelle\\PixFerry", RegStatus::Success},
                        {"Software\\Orvelle\\Pixferry\\Missing", RegStatus::NotFound},
                        {"Software\\Orvelle\\Pixferr", RegStatus::NotFound},
                        {"Software\\\\Orvelle", RegStatus::InvalidArgument},
                        {"\\Software", RegStatus::InvalidArgument},
                        {"Software\\", RegStatus::InvalidArgument}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CRegistryKey opened;
    EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, c.path, opened), c.status);
    EXPECT_EQ(opened.IsOpen(), c.status == RegStatus::Success);
  }
  // Names keep the spelling they were first written with; creating again opens the key.
  CRegistryKey again;
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "software\\ORVELLE\\pixferry", again),
            RegStatus::Success);
  // The same Id shows that CreateKey opened the existing key rather than making a second one.
  EXPECT_EQ(again.Id(), key.Id());
  EXPECT_EQ(again.Path(), "Software\\Orvelle\\Pixferry");
  // The roots are separate trees.
  CRegistryKey other;
  EXPECT_EQ(store.OpenKey(RegRoot::LocalMachine, "Software", other), RegStatus::NotFound);
  EXPECT_EQ(store.OpenKey(RegRoot::ClassesRoot, "Software", other), RegStatus::NotFound);
}

TEST_F(RegistryStoreTest, KeepsTypesAndExactBytes) {
  struct Case {
    const char* name;
    std::uint32_t type;
    Bytes data;
  };
  // Each value must come back byte for byte as given, whether it is a terminated REG_SZ, an
  // unterminated one or an empty binary value.
  const Case cases[] = {
      {"Text", REG_SZ, B(std::string("D:\\Fotos\\\0", 10))},
      {"Unterminated", REG_SZ, B("abc")},
      {"Expand", REG_EXPAND_SZ, B(std::string("%HOME%\0", 7))},
      {"Multi", REG_MULTI_SZ, B(std::string("a\0bc\0\0", 6))},
      {"Number", REG_DWORD, Bytes{0x78, 0x56, 0x34, 0x12}},
      {"Block", REG_BINARY, Bytes{0x00, 0xFF, 0x00, 0x80}},
      {"Empty", REG_BINARY, Bytes{}},
  };
  CRegistryStore store;
  CRegistryKey key;
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "Values", key), RegStatus::Success);
  for (const Case& c : cases)
    ASSERT_EQ(store.SetValue(key, c.name, c.type, c.data.data(),
                             static_cast<std::uint32_t>(c.data.size())),
              RegStatus::Success);
  CRegistryStore reopened;  // a fresh connection sees what was committed
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t type = 0;
    Bytes data;
    // The handle from the first store is used on the second connection, so a key's Id stays valid
    // across connections.
    ASSERT_EQ(Read(reopened, key, c.name, type, data), RegStatus::Success);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(RegistryStoreTest, ValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  CRegistryStore store;
  CRegistryKey key;
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "App", key), RegStatus::Success);
  const Bytes first = B("one"), second = B("second");
  // The second write differs only in case, so it replaces the type and data of the first while the
  // name keeps its first spelling.
  ASSERT_EQ(store.SetValue(key, "ImageDirectory", REG_BINARY, first.data(), 3), RegStatus::Success);
  ASSERT_EQ(store.SetValue(key, "IMAGEDIRECTORY", REG_SZ, second.data(), 6), RegStatus::Success);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(store.EnumValues(key, values), RegStatus::Success);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "ImageDirectory");
  EXPECT_EQ(values[0].type, REG_SZ);
  EXPECT_EQ(values[0].data, second);
  EXPECT_EQ(store.DeleteValue(key, "imagedirectory"), RegStatus::Success);
  EXPECT_EQ(store.DeleteValue(key, "ImageDirectory"), RegStatus::NotFound);
}

TEST_F(RegistryStoreTest, QueryRespectsTheCapacity) {
  CRegistryStore store;
  CRegistryKey key;
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "App", key), RegStatus::Success);
  const Bytes value{1, 2, 3, 4, 5};
  ASSERT_EQ(store.SetValue(key, "v", REG_BINARY, value.data(), 5), RegStatus::Success);

  struct Case {
    std::uint32_t capacity;
    RegStatus status;
  };
  // A capacity of 0 or 4 is below the 5 stored bytes, so the call returns MoreData and sets size
  // to 5 without touching the buffer. A capacity of 5 or 8 copies the 5 bytes, leaves the rest at
  // 0xEE and sets size to 5.
  for (const Case& c : {Case{0, RegStatus::MoreData}, Case{4, RegStatus::MoreData},
                        Case{5, RegStatus::Success}, Case{8, RegStatus::Success}}) {
    SCOPED_TRACE(c.capacity);
    Bytes buffer(8, 0xEE);
    std::uint32_t size = c.capacity;
    std::uint32_t type = 0;
    EXPECT_EQ(store.QueryValue(key, "v", &type, buffer.data(), &size), c.status);
    EXPECT_EQ(size, 5u);  // the size needed, or the size read
    EXPECT_EQ(type, REG_BINARY);
    const Bytes expected =
        c.status == RegStatus::Success ? Bytes{1, 2, 3, 4, 5, 0xEE, 0xEE, 0xEE} : Bytes(8, 0xEE);
    EXPECT_EQ(buffer, expected);
  }
  std::uint8_t byte = 0;
  // A buffer given without a size to state its capacity is refused.
  EXPECT_EQ(store.QueryValue(key, "v", nullptr, &byte, nullptr), RegStatus::InvalidArgument);
  EXPECT_EQ(store.QueryValue(key, "w", nullptr, nullptr, nullptr), RegStatus::NotFound);
}

TEST_F(RegistryStoreTest, DeletingAKeyRemovesItsTreeAndInvalidatesOpenHandles) {
  CRegistryStore store;
  CRegistryKey parent, child;
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "A\\B\\C", child), RegStatus::Success);
  ASSERT_EQ(store.OpenKey(RegRoot::CurrentUser, "A", parent), RegStatus::Success);
  const Bytes value{1};
  ASSERT_EQ(store.SetValue(child, "v", REG_BINARY, value.data(), 1), RegStatus::Success);

  // Deleting a\b, spelled in another case, removes B together with its child C and C's value, but
  // not A.
  EXPECT_EQ(store.DeleteKey(RegRoot::CurrentUser, "a\\b"), RegStatus::Success);
  CRegistryKey probe;
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "A\\B", probe), RegStatus::NotFound);
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "A", probe), RegStatus::Success);
  // The old child handle now finds no value on reads and gets KeyDeleted on writes.
  EXPECT_EQ(store.QueryValue(child, "v", nullptr, nullptr, nullptr), RegStatus::NotFound);
  EXPECT_EQ(store.SetValue(child, "v", REG_BINARY, value.data(), 1), RegStatus::KeyDeleted);
  // A key created again in its place is a new key; the old handle stays dead.
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "A\\B\\C", probe), RegStatus::Success);
  EXPECT_NE(probe.Id(), child.Id());
  EXPECT_EQ(store.SetValue(child, "v", REG_BINARY, value.data(), 1), RegStatus::KeyDeleted);

  // The root itself cannot be deleted.
  EXPECT_EQ(store.DeleteKey(RegRoot::CurrentUser, ""), RegStatus::InvalidArgument);
  EXPECT_EQ(store.DeleteKey(RegRoot::CurrentUser, "Missing"), RegStatus::NotFound);
  // A closed handle gives InvalidArgument, unlike a handle to a deleted key.
  child.Close();
  EXPECT_EQ(store.QueryValue(child, "v", nullptr, nullptr, nullptr), RegStatus::InvalidArgument);
}

TEST_F(RegistryStoreTest, AStoreThatIsNotOursFailsAndIsLeftAlone) {
  TempDir scratch;
  // Another program's SQLite database.
  const std::filesystem::path foreign = scratch / "foreign.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE photos(name TEXT)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  struct Case {
    const char* what;
    std::string content;
  };
  // Three files that are not this store: plain text, a valid SQLite header followed by junk, and a
  // real SQLite database with another schema.
  const Case cases[] = {
      {"text", "this is not a database, just some text that a person wrote here\n"},
      {"garbage header", std::string("SQLite format 3\0", 16) + std::string(4080, '\x55')},
      {"other schema", ReadFile(foreign)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(StoreFile().parent_path());
    // Each case overwrites the file, so the store opened next sees only that content.
    std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << c.content;
    CRegistryStore store;
    CRegistryKey key;
    EXPECT_EQ(store.CreateKey(RegRoot::CurrentUser, "Software", key), RegStatus::StoreFailed);
    EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "Software", key), RegStatus::StoreFailed);
    EXPECT_EQ(store.DeleteKey(RegRoot::CurrentUser, "Software"), RegStatus::StoreFailed);
    // The handle is built directly because OpenKey cannot produce one here, which lets the value
    // calls be tried as well.
    const CRegistryKey root(RegRoot::CurrentUser, 3, "");
    const Bytes value{1};
    EXPECT_EQ(store.SetValue(root, "v", REG_BINARY, value.data(), 1), RegStatus::StoreFailed);
    EXPECT_EQ(store.QueryValue(root, "v", nullptr, nullptr, nullptr), RegStatus::StoreFailed);
    // No operation may rewrite or repair a file it cannot use.
    EXPECT_EQ(ReadFile(StoreFile()), c.content);
  }
  // A folder where the file should be cannot be opened either.
  std::filesystem::remove(StoreFile());
  // A directory now sits where the store file belongs.
  std::filesystem::create_directory(StoreFile());
  CRegistryStore store;
  CRegistryKey key;
  EXPECT_EQ(store.CreateKey(RegRoot::CurrentUser, "Software", key), RegStatus::StoreFailed);
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "Software", key), RegStatus::StoreFailed);
}

// Names a path of `levels` keys: "L1\L2\...".
std::string PathOfDepth(std::size_t levels) {
  // PathOfDepth(3) gives L1\L2\L3.
  std::string path = "L1";
  for (std::size_t level = 2; level <= levels; ++level) path += "\\L" + std::to_string(level);
  return path;
}

TEST_F(RegistryStoreTest, RefusesKeysDeeperThanTheLimitButDeletesAnyDepthAStoreHolds) {
  CRegistryStore store;
  CRegistryKey key;
  // 600 and 513 levels are refused while kMaxKeyDepth levels are accepted, so kMaxKeyDepth is
  // below 513.
  EXPECT_EQ(store.CreateKey(RegRoot::CurrentUser, PathOfDepth(600), key),
            RegStatus::InvalidArgument);
  EXPECT_EQ(store.CreateKey(RegRoot::CurrentUser, PathOfDepth(513), key),
            RegStatus::InvalidArgument);
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, PathOfDepth(CRegistryStore::kMaxKeyDepth), key),
            RegStatus::Success);

  // Another writer (an older program, a hand-edited store) nested 1500 levels below it, with
  // a value at the bottom; deleting must not stop at any depth.
  sqlite3* db = nullptr;
  // A second connection writes straight into the store's tables while the CRegistryStore stays
  // open.
  ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &db), SQLITE_OK);
  std::string sql = "BEGIN;";
  // Each insert takes the highest existing id as its parent, so every new D key is nested under
  // the one inserted just before it, making a chain 1500 levels deep.
  for (int level = 0; level < 1500; ++level)
    sql += "INSERT INTO keys(parent, name) VALUES((SELECT max(id) FROM keys), 'D');";
  // The value row goes on the last D inserted, the bottom of the chain.
  sql += "INSERT INTO entries VALUES((SELECT max(id) FROM keys), 'v', 4, x'01000000'); COMMIT;";
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(store.DeleteKey(RegRoot::CurrentUser, "L1"), RegStatus::Success);
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "L1", key), RegStatus::NotFound);
  for (const char* table : {"keys", "entries"}) {
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, (std::string("SELECT count(*) FROM ") + table).c_str(), -1,
                                 &count, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    // After L1 is deleted, keys keeps three rows and entries none, so nothing of the chain or its
    // value is left.
    EXPECT_EQ(sqlite3_column_int(count, 0), std::string(table) == "keys" ? 3 : 0) << table;
    sqlite3_finalize(count);
  }
  sqlite3_close(db);
}

TEST_F(RegistryStoreTest, AStoreHeldByAnotherConnectionIsBusyNotCorrupt) {
  CRegistryStore store;
  CRegistryKey key;
  ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, "Software", key), RegStatus::Success);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &holder), SQLITE_OK);
  // An exclusive transaction on another connection blocks both a fresh store and one already in
  // use; both must report StoreBusy, not StoreFailed.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  CRegistryStore reader;  // a fresh connection, as a program starting up has
  CRegistryKey readKey;
  EXPECT_EQ(reader.OpenKey(RegRoot::CurrentUser, "Software", readKey), RegStatus::StoreBusy);
  std::vector<std::string> names;
  EXPECT_EQ(store.EnumSubKeys(key, names), RegStatus::StoreBusy);
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  // Once the holder commits, the same reader succeeds, so the busy state does not persist.
  EXPECT_EQ(reader.OpenKey(RegRoot::CurrentUser, "Software", readKey), RegStatus::Success);
}

// Two processes, starting on a store that does not exist yet, write 500 values each under
// one key; every write must survive.
TEST_F(RegistryStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 500;
  const char* writers[] = {"first", "second"};
  std::vector<pid_t> children;
  for (const char* writer : writers) {
    // Each child opens its own CRegistryStore after fork, so the two processes use separate
    // connections to a file that neither has created yet.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      CRegistryStore store;
      for (int i = 0; i < kWrites; ++i) {
        CRegistryKey key;
        const std::string name = std::string(writer) + std::to_string(i);
        // The data length cycles with i % 7, so values differ in size; first3 ends in three dots.
        const std::string data = name + std::string(i % 7, '.');
        // CreateKey runs for every write and opens the key once it exists, so both writers race on
        // creating it as well as on the values.
        if (store.CreateKey(RegRoot::CurrentUser, "Software\\Orvelle\\Shared", key) !=
                RegStatus::Success ||
            store.SetValue(key, name, REG_SZ, reinterpret_cast<const std::uint8_t*>(data.data()),
                           static_cast<std::uint32_t>(data.size())) != RegStatus::Success)
          ++failures;
      }
      // _exit ends the child without running the test framework's exit handlers, and a nonzero
      // status reports any failed call.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer reported failures";
  }

  CRegistryStore store;
  CRegistryKey key;
  ASSERT_EQ(store.OpenKey(RegRoot::CurrentUser, "Software\\Orvelle\\Shared", key),
            RegStatus::Success);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(store.EnumValues(key, values), RegStatus::Success);
  // 1000 values are expected: no write from either process may be lost or overwritten.
  EXPECT_EQ(values.size(), 2u * kWrites);
  for (const char* writer : writers) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = std::string(writer) + std::to_string(i);
      std::uint32_t type = 0;
      Bytes data;
      ASSERT_EQ(Read(store, key, name, type, data), RegStatus::Success) << name;
      EXPECT_EQ(data, B(name + std::string(i % 7, '.'))) << name;
    }
  }
}

}  // namespace
