/*
 * Checks how a user's store is seeded from the store at machine_'s path: CurrentUser keys and
 * values written there appear in the user's store, and keys under other roots do not. Each test
 * sets up data with Put, which opens CRegistryStore with false so that those writes receive no
 * defaults. It then reads through a default-constructed CRegistryStore, which works on the file at
 * DefaultPath(). The fixture holds a ScopedConfigHome and a ScopedDefaultUserStore for the length
 * of each test.
 */
#include "TempDir.h"
#include "UserValue.h"
#include "registry/DefaultUserStore.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace registry;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the terminating NUL, so Text("%HOME%") is seven bytes, the form that string values are
// compared against.
Bytes Text(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

/// Creates the key (and the value, when a name is given) in a store that receives no defaults.
void Put(const std::string& storePath, RegRoot root, const std::string& subKey,
         const std::string& name = "", std::uint32_t type = REG_SZ, const Bytes& data = {}) {
  CRegistryStore store(storePath, false);
  CRegistryKey key;
  ASSERT_EQ(store.CreateKey(root, subKey, key), RegStatus::Success);
  // An empty name only creates the key, which is how the tests set up keys that have no values.
  if (name.empty()) return;
  ASSERT_EQ(store.SetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
            RegStatus::Success);
}

class DefaultUserStoreTest : public ::testing::Test {
protected:
  // Defaults() is the store that new users are seeded from; UserStore() is the file a
  // default-constructed CRegistryStore reads and writes.
  std::string Defaults() const { return machine_.path().string(); }
  std::string UserStore() const { return CRegistryStore::DefaultPath(); }

  ScopedConfigHome config_;
  ScopedDefaultUserStore machine_;
};

TEST_F(DefaultUserStoreTest, ANewUsersStoreReceivesEveryCurrentUserKeyAndValueAtFirstUse) {
  Put(Defaults(), RegRoot::CurrentUser, "Software\\Orvelle\\Pixferry");
  Put(Defaults(), RegRoot::CurrentUser, "Software\\Orvelle\\Viewer", "Zoom", REG_DWORD,
      {7, 0, 0, 0});
  Put(Defaults(), RegRoot::CurrentUser, "", "Greeting", REG_EXPAND_SZ, Text("%HOME%"));
  Put(Defaults(), RegRoot::LocalMachine, "Software\\MachineOnly");
  // The user's store must be absent here, so the reads below are its first use.
  ASSERT_FALSE(std::filesystem::exists(UserStore()));

  // The first use is a read: the program never creates its key, the defaults do.
  CRegistryStore store;
  CRegistryKey key;
  // The path is given in lower case, yet Path() returns the spelling held in the default store, so
  // the copy keeps the names as they were written.
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "software\\orvelle\\pixferry", key),
            RegStatus::Success);
  EXPECT_EQ(key.Path(), "Software\\Orvelle\\Pixferry");
  // LocalMachine keys in the default store are not copied.
  EXPECT_EQ(store.OpenKey(RegRoot::LocalMachine, "Software\\MachineOnly", key),
            RegStatus::NotFound);
  std::uint32_t type = 0;
  EXPECT_EQ(UserValue("Software\\Orvelle\\Viewer", "Zoom", type), (Bytes{7, 0, 0, 0}));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(UserValue("", "Greeting", type), Text("%HOME%"));
  EXPECT_EQ(type, REG_EXPAND_SZ);
}

TEST_F(DefaultUserStoreTest, AnExistingStoreGainsWhatItLacksAndKeepsItsOwnValues) {
  // The user's store already holds Zoom as text. The default store's ZOOM differs only in case, so
  // it counts as the same value, and the user's own type and data must survive.
  Put(UserStore(), RegRoot::CurrentUser, "Software\\Orvelle\\Viewer", "Zoom", REG_SZ, Text("mine"));
  Put(UserStore(), RegRoot::CurrentUser, "Software\\Orvelle\\Viewer", "Private", REG_DWORD,
      {1, 0, 0, 0});
  Put(Defaults(), RegRoot::CurrentUser, "Software\\Orvelle\\Viewer", "ZOOM", REG_DWORD,
      {7, 0, 0, 0});
  Put(Defaults(), RegRoot::CurrentUser, "Software\\Orvelle\\Viewer", "Theme", REG_SZ, Text("dark"));
  Put(Defaults(), RegRoot::CurrentUser, "Software\\Orvelle\\Pixferry");

  std::uint32_t type = 0;
  EXPECT_EQ(UserValue("Software\\Orvelle\\Viewer", "Zoom", type), Text("mine"));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(UserValue("Software\\Orvelle\\Viewer", "Private", type), (Bytes{1, 0, 0, 0}));
  // Theme exists only in the defaults, so it is added next to the user's values.
  EXPECT_EQ(UserValue("Software\\Orvelle\\Viewer", "Theme", type), Text("dark"));
  // A default key that has no values is copied as an empty key.
  CRegistryStore store;
  CRegistryKey key;
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "Software\\Orvelle\\Pixferry", key),
            RegStatus::Success);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(store.EnumValues(key, values), RegStatus::Success);
  EXPECT_TRUE(values.empty());
}

TEST_F(DefaultUserStoreTest, WithoutAnythingToCopyTheUsersStoreIsNotCreated) {
  Put(Defaults(), RegRoot::LocalMachine, "Software\\MachineOnly");
  CRegistryStore store;
  CRegistryKey key;
  // The defaults hold only a LocalMachine key, so there is nothing to copy: the read finds nothing
  // and no user file is created.
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "Software", key), RegStatus::NotFound);
  EXPECT_FALSE(std::filesystem::exists(UserStore()));
}

TEST_F(DefaultUserStoreTest, AnUnusableDefaultStoreLeavesTheUsersStoreWorking) {
  TempDir scratch;
  std::filesystem::create_directories(machine_.path().parent_path());
  // Putting 4096 bytes of 'x' in place of the default store makes the copy fail with StoreFailed;
  // the user's store must still create and open keys afterwards.
  std::filesystem::copy_file(scratch.write("junk", std::string(4096, 'x')), machine_.path());
  EXPECT_EQ(CRegistryStore::CopyDefaultUserKeysInto(UserStore()), RegStatus::StoreFailed);

  CRegistryStore store;
  CRegistryKey key;
  EXPECT_EQ(store.CreateKey(RegRoot::CurrentUser, "Software\\Orvelle\\Pixferry", key),
            RegStatus::Success);
  EXPECT_EQ(store.OpenKey(RegRoot::CurrentUser, "Software\\Orvelle\\Pixferry", key),
            RegStatus::Success);
}

}  // namespace
