/*
 * Runs the qbreg program at QBREG_PATH as a child process and checks its exit status, its standard
 * output and error, and the bytes it leaves in the store file. Qbreg forks, sends the child's
 * output to two files in output_, execs the program and waits for it, so each run has finished
 * before the test inspects anything. Values the program writes are read back with UserValue and
 * with further query runs, and failing runs must leave the store file byte for byte as it was.
 * Some tests open the SQLite file directly to damage it or to hold a lock on it.
 */
#include "TempDir.h"
#include "UserValue.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace registry;

namespace {

using Bytes = std::vector<std::uint8_t>;

// status stays -1 unless the child exits normally, so a crash or a failed fork never looks like
// exit code 0 or 1.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class QbregTool : public ::testing::Test {
protected:
  /// Runs qbreg with the arguments (no shell in between) and collects its output.
  ToolRun Qbreg(const std::vector<std::string>& args) {
    // The child opens both files with O_TRUNC, so each run starts them empty and ReadFile sees
    // only this run's output.
    const std::filesystem::path out = output_ / "out", err = output_ / "err";
    const pid_t pid = fork();
    if (pid == 0) {
      const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Redirecting descriptors 1 and 2 before execv makes the program's stdout and stderr land in
      // the two files.
      dup2(outFd, 1);
      dup2(errFd, 2);
      // argv[0] is the program path, followed by the arguments unchanged and the null terminator
      // that execv needs; with no shell in between, backslashes and spaces reach the program
      // exactly as written.
      std::vector<char*> argv{const_cast<char*>(QBREG_PATH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(QBREG_PATH, argv.data());
      // This is reached only when execv fails. _exit keeps the child from running the exit
      // handlers and test teardown it inherited, and 127 marks the failure.
      _exit(127);
    }
    ToolRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      run.status = WEXITSTATUS(status);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  // The location the tests expect the program to use for the current user's store, under the
  // scoped config home.
  std::filesystem::path StoreFile() const {
    return config_.dir().path() / "quillbox" / "registry.db";
  }

  ScopedConfigHome config_;
  TempDir output_;
};

TEST_F(QbregTool, AddStoresEachTypeWithExactBytesAndQueryShowsIt) {
  struct Case {
    std::vector<std::string> options;
    std::uint32_t type;
    Bytes bytes;
    const char* shown;
  };
  // Each case gives the options after /v Value, the type and exact bytes the store must then hold,
  // and the text that query prints after the value name. Strings are stored with a trailing NUL.
  // The MULTI_SZ argument holds a literal backslash-zero that becomes a separator, so ab\0c is
  // stored as a b NUL c NUL NUL. DWORDs are read as decimal or hex and stored little-endian, e.g.
  // 0x12345678 as 78 56 34 12. Binary hex is accepted in either case and printed in upper case.
  // Without /t the type is REG_SZ, and without /d the data is empty.
  const Case cases[] = {
      {{"/d", "/home/me/Pictures/"},
       REG_SZ,
       Bytes{'/', 'h', 'o', 'm', 'e', '/', 'm', 'e', '/', 'P', 'i', 'c', 't', 'u', 'r', 'e', 's',
             '/', 0},
       "REG_SZ    /home/me/Pictures/"},
      {{}, REG_SZ, Bytes{0}, "REG_SZ    "},
      {{"/t", "REG_EXPAND_SZ", "/d", "%HOME%"},
       REG_EXPAND_SZ,
       Bytes{'%', 'H', 'O', 'M', 'E', '%', 0},
       "REG_EXPAND_SZ    %HOME%"},
      {{"/t", "REG_MULTI_SZ", "/d", "ab\\0c"},
       REG_MULTI_SZ,
       Bytes{'a', 'b', 0, 'c', 0, 0},
       "REG_MULTI_SZ    ab\\0c"},
      {{"/t", "REG_DWORD", "/d", "1"}, REG_DWORD, Bytes{1, 0, 0, 0}, "REG_DWORD    0x1"},
      {{"/t", "REG_DWORD", "/d", "0x12345678"},
       REG_DWORD,
       Bytes{0x78, 0x56, 0x34, 0x12},
       "REG_DWORD    0x12345678"},
      {{"/t", "reg_dword", "/d", "4294967295"},
       REG_DWORD,
       Bytes{0xFF, 0xFF, 0xFF, 0xFF},
       "REG_DWORD    0xffffffff"},
      {{"/t", "REG_BINARY", "/d", "00ff7A"},
       REG_BINARY,
       Bytes{0x00, 0xFF, 0x7A},
       "REG_BINARY    00FF7A"},
      {{"/t", "REG_BINARY"}, REG_BINARY, Bytes{}, "REG_BINARY    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Every round writes the same key and value name, so each case overwrites the one before it.
    std::vector<std::string> args{"add", "HKCU\\Software\\Orvelle\\Pixferry", "/v", "Value"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun add = Qbreg(args);
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.err, "");
    std::uint32_t type = 0;
    EXPECT_EQ(UserValue("Software\\Orvelle\\Pixferry", "Value", type), c.bytes);
    EXPECT_EQ(type, c.type);
    // The root, key and value name are spelled in other cases here; the output must still show the
    // stored spellings and the full root name.
    const ToolRun query =
        Qbreg({"query", "hkey_current_user\\software\\orvelle\\pixferry", "/v", "VALUE"});
    EXPECT_EQ(query.status, 0);
    EXPECT_EQ(query.out, "HKEY_CURRENT_USER\\Software\\Orvelle\\Pixferry\n    Value    " +
                             std::string(c.shown) + "\n");
  }
}

TEST_F(QbregTool, QueryListsValuesAndSubKeysAndDeleteRemovesThem) {
  // Builds a key with one subkey and one value, plus a value under HKLM that shows deletes under
  // HKCU leave the other root alone.
  ASSERT_EQ(Qbreg({"add", "HKCU\\Software\\Orvelle\\Pixferry"}).status, 0);
  ASSERT_EQ(Qbreg({"add", "HKCU\\Software\\Orvelle\\Pixferry\\Sub"}).status, 0);
  ASSERT_EQ(Qbreg({"add", "HKCU\\Software\\Orvelle\\Pixferry", "/v", "ImageAutoRotate", "/t",
                   "REG_DWORD", "/d", "0"})
                .status,
            0);
  ASSERT_EQ(Qbreg({"add", "HKLM\\Software\\Orvelle\\Pixferry", "/v", "Elsewhere"}).status, 0);

  const ToolRun query = Qbreg({"query", "HKCU\\Software\\Orvelle\\Pixferry"});
  EXPECT_EQ(query.status, 0);
  // Query prints the key, then its values indented, then each subkey as a full path.
  EXPECT_EQ(query.out,
            "HKEY_CURRENT_USER\\Software\\Orvelle\\Pixferry\n"
            "    ImageAutoRotate    REG_DWORD    0x0\n"
            "HKEY_CURRENT_USER\\Software\\Orvelle\\Pixferry\\Sub\n");

  // The value name matches regardless of case; once it is deleted, querying it exits with 1.
  EXPECT_EQ(Qbreg({"delete", "HKCU\\Software\\Orvelle\\Pixferry", "/v", "imageautorotate"}).status,
            0);
  EXPECT_EQ(Qbreg({"query", "HKCU\\Software\\Orvelle\\Pixferry", "/v", "ImageAutoRotate"}).status,
            1);
  // Deleting a key removes its whole tree, including Pixferry\Sub, while its parent Software
  // stays.
  EXPECT_EQ(Qbreg({"delete", "HKCU\\Software\\Orvelle"}).status, 0);
  EXPECT_EQ(Qbreg({"query", "HKCU\\Software\\Orvelle\\Pixferry\\Sub"}).status, 1);
  EXPECT_EQ(Qbreg({"query", "HKCU\\Software"}).status, 0);
  EXPECT_EQ(
      Qbreg({"query", "HKEY_LOCAL_MACHINE\\Software\\Orvelle\\Pixferry", "/v", "Elsewhere"}).status,
      0);
}

TEST_F(QbregTool, FailuresExitWithOneLineAndChangeNothing) {
  ASSERT_EQ(Qbreg({"add", "HKCU\\Existing"}).status, 0);
  const std::string before = ReadFile(StoreFile());
  // Each line is a malformed or failing command. The cases include: no command or key, an unknown
  // command, the unsupported root HKU, a path with no root, and an empty path segment. They also
  // cover an unknown type, DWORD data that is not a number, above 4294967295, negative or a bare
  // 0x, and hex of odd length or with non-hex digits. The rest are an empty string inside MULTI_SZ
  // data, a repeated or valueless /v, unknown or misplaced options, missing keys or values, and
  // deleting a bare root.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"add"},
      {"copy", "HKCU\\A"},
      {"add", "HKU\\A"},
      {"add", "Software\\A"},
      {"add", "HKCU\\A\\\\B"},
      {"add", "HKCU\\A", "/t", "REG_DWORD"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_QWORD"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_DWORD", "/d", "12x"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_DWORD", "/d", "4294967296"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_DWORD", "/d", "-1"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_DWORD", "/d", "0x"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_BINARY", "/d", "abc"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_BINARY", "/d", "zz"},
      {"add", "HKCU\\A", "/v", "x", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"},
      {"add", "HKCU\\A", "/v", "x", "/v", "y"},
      {"add", "HKCU\\A", "/v"},
      {"add", "HKCU\\A", "/x", "y"},
      {"query", "HKCU\\A"},
      {"query", "HKCU\\Existing", "/v", "missing"},
      {"query", "HKCU\\Existing", "/d", "x"},
      {"delete", "HKCU\\A"},
      {"delete", "HKCU"},
      {"delete", "HKCU\\Existing", "/v", "missing"},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string line;
    for (const std::string& arg : args) line += arg + " ";
    SCOPED_TRACE(line);
    const ToolRun run = Qbreg(args);
    EXPECT_EQ(run.status, 1);
    // There must be exactly one line on stderr, starting with "qbreg: ", and nothing on stdout.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("qbreg: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
    // The store file created by the first add must be byte-identical after every failure.
    EXPECT_EQ(ReadFile(StoreFile()), before);
  }
}

TEST_F(QbregTool, ACorruptStoreIsReportedAndKept) {
  std::filesystem::create_directories(StoreFile().parent_path());
  const std::string garbage = "not a registry\n";
  std::ofstream(StoreFile(), std::ios::binary) << garbage;
  // Garbage in the store's place must be reported by every command, and the file must never be
  // replaced or repaired.
  for (const std::string command : {"add", "query", "delete"}) {
    SCOPED_TRACE(command);
    const ToolRun run = Qbreg({command, "HKCU\\Software\\Orvelle\\Pixferry"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("unavailable or corrupt"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(StoreFile()), garbage);
  }
}

// Damages the page that holds the rows of the store's key table, as a torn write or a bad
// disk sector would: `cutRows` makes the page list fewer rows than it holds (SQLite cannot
// tell, and a key's row seems gone while its name is still found), otherwise the page is
// zeroed (SQLite reports the page as corrupt).
void DamageKeyTablePage(const std::filesystem::path& store, bool cutRows) {
  // Looks up the root page of the keys table and the page size through SQLite itself, then closes
  // the connection before editing the file with plain stream I/O.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size) "
                               "FROM sqlite_master WHERE name = 'keys'",
                               -1, &query, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  const long page = sqlite3_column_int(query, 0);
  const long pageSize = sqlite3_column_int(query, 1);
  sqlite3_finalize(query);
  sqlite3_close(db);
  ASSERT_GT(page, 1);  // the first page holds the file header besides
  std::fstream file(store, std::ios::binary | std::ios::in | std::ios::out);
  // Pages are numbered from 1, so page N starts at (N - 1) * pageSize; page 2 with 4096-byte pages
  // starts at byte 4096. With cutRows, only the two bytes at offset 3 of that page are
  // overwritten, with 0 and 3. Otherwise the whole page becomes zeros.
  file.seekp((page - 1) * pageSize + (cutRows ? 3 : 0));
  const std::string bytes = cutRows ? std::string("\0\3", 2) : std::string(pageSize, '\0');
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good());
}

TEST_F(QbregTool, AStoreWithADamagedPageSaysSoAndIsKept) {
  for (const bool cutRows : {true, false}) {
    SCOPED_TRACE(cutRows ? "rows cut" : "page zeroed");
    // Each round starts from a new store holding one value, so the damage from the first round
    // does not carry over.
    std::filesystem::remove(StoreFile());
    ASSERT_EQ(Qbreg({"add", "HKCU\\Software\\Orvelle\\Pixferry", "/v", "ImageDirectory", "/d",
                     "/home/me/Pictures/"})
                  .status,
              0);
    DamageKeyTablePage(StoreFile(), cutRows);
    const std::string before = ReadFile(StoreFile());
    const ToolRun run = Qbreg({"add", "HKCU\\Software\\Orvelle\\Pixferry", "/v", "ImageAutoRotate",
                               "/t", "REG_DWORD", "/d", "1"});
    EXPECT_EQ(run.status, 1);
    // Both kinds of damage must give the same message naming the value, and the file must stay
    // exactly as damaged.
    EXPECT_EQ(run.err, "qbreg: cannot set value ImageAutoRotate: the settings store is damaged\n");
    EXPECT_EQ(ReadFile(StoreFile()), before);
  }
}

TEST_F(QbregTool, DefaultUserWritesTheMachineStoreThatNewUsersStartFrom) {
  // --default-user writes the default store instead of the user's, so the user's store file must
  // not appear.
  ScopedDefaultUserStore machine;
  const ToolRun add = Qbreg({"add", "HKCU\\Software\\Orvelle\\Pixferry", "--default-user"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
  // Every user reads the store, whatever the umask of the one who wrote it.
  using std::filesystem::perms;
  // The expected modes are 0644 for the file and 0755 for its folder.
  EXPECT_EQ(std::filesystem::status(machine.path()).permissions() & perms::all,
            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  EXPECT_EQ(std::filesystem::status(machine.path().parent_path()).permissions() & perms::all,
            perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                perms::others_exec);

  // The user's store does not exist yet, so this query is its first use, and it finds the key
  // copied from the default store.
  const ToolRun query = Qbreg({"query", "HKCU\\Software\\Orvelle\\Pixferry"});
  EXPECT_EQ(query.status, 0) << query.err;
  EXPECT_EQ(query.out, "HKEY_CURRENT_USER\\Software\\Orvelle\\Pixferry\n");

  // Only HKEY_CURRENT_USER may be written with --default-user, and the error names that root.
  const ToolRun machineKey = Qbreg({"add", "HKLM\\Software\\Orvelle", "--default-user"});
  EXPECT_EQ(machineKey.status, 1);
  EXPECT_NE(machineKey.err.find("HKEY_CURRENT_USER"), std::string::npos) << machineKey.err;
}

TEST_F(QbregTool, AStoreHeldByAnotherProgramIsReportedBusy) {
  ASSERT_EQ(Qbreg({"add", "HKCU\\Software"}).status, 0);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(StoreFile().c_str(), &holder), SQLITE_OK);
  // An exclusive transaction on a second connection keeps the program from reading. The holder is
  // closed only after Qbreg has returned, which happens after the child has exited.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const ToolRun run = Qbreg({"query", "HKCU\\Software"});
  sqlite3_close(holder);
  EXPECT_EQ(run.status, 1);
  // Busy is reported as its own message, distinct from the corrupt-store message.
  EXPECT_EQ(run.err,
            "qbreg: key HKEY_CURRENT_USER\\Software: registry store busy (held by another "
            "process)\n");
}

}  // namespace
