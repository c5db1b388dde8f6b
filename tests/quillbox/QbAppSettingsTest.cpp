/*
 * Tests CQbAppSettings against the registry store of registry/RegistryStore.h, while config_
 * supplies the configuration folder that the tests inspect. The fixture helpers use CRegistryStore
 * directly to create the application key, store raw typed values and check which keys exist. This
 * lets the tests prepare state and verify writes without going through the class under test. The
 * tests cover the installed-application check, the failure of every call when the key was missing
 * at construction, round trips of both value types, type and size checks on reads, and the
 * re-creation of a deleted key by a write.
 */
#include "Quillbox.h"
#include "TempDir.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace registry;

namespace {

// The key the tests expect an application named "Pixferry" to use under the current-user root.
constexpr const char* kAppKey = "Software\\Orvelle\\Pixferry";

class QbAppSettingsTest : public ::testing::Test {
protected:
  void CreateAppKey() {
    CRegistryStore store;
    CRegistryKey key;
    ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, kAppKey, key), RegStatus::Success);
  }
  // Writes the bytes exactly as given, terminator included, so tests can store values the class
  // itself would never write.
  void Store(const std::string& name, std::uint32_t type, const std::string& bytes) {
    CRegistryStore store;
    CRegistryKey key;
    ASSERT_EQ(store.CreateKey(RegRoot::CurrentUser, kAppKey, key), RegStatus::Success);
    ASSERT_EQ(store.SetValue(key, name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             static_cast<std::uint32_t>(bytes.size())),
              RegStatus::Success);
  }
  bool KeyExists(const std::string& path) {
    CRegistryStore store;
    CRegistryKey key;
    return store.OpenKey(RegRoot::CurrentUser, path, key) == RegStatus::Success;
  }

  ScopedConfigHome config_;
};

/// Every operation of an object that serves no application fails.
void ExpectAllFail(const CQbAppSettings& settings) {
  // Starting values that must survive, showing that failed calls leave their outputs untouched.
  int number = 3;
  char text[QB_MAX_PATH] = "kept";
  EXPECT_FALSE(settings.IsValuePresent("ImageDirectory"));
  EXPECT_FALSE(settings.GetValueInt("ImageAutoRotate", number));
  EXPECT_FALSE(settings.GetValueString("ImageDirectory", text));
  EXPECT_FALSE(settings.SetValueInt("ImageAutoRotate", 1));
  EXPECT_FALSE(settings.SetValueString("ImageDirectory", "/tmp/"));
  EXPECT_EQ(number, 3);
  EXPECT_STREQ(text, "kept");
}

TEST_F(QbAppSettingsTest, IsAppInstalledOnlyForAnExistingKeyAndCreatesNothing) {
  EXPECT_FALSE(CQbAppSettings::IsAppInstalled(nullptr));
  EXPECT_FALSE(CQbAppSettings::IsAppInstalled(""));
  EXPECT_FALSE(CQbAppSettings::IsAppInstalled("Pixferry"));
  // A failed check must not create the store's folder under the configuration home.
  EXPECT_FALSE(std::filesystem::exists(config_.dir().path() / "quillbox"));

  CreateAppKey();
  EXPECT_TRUE(CQbAppSettings::IsAppInstalled("Pixferry"));
  // Names match without regard to case, but a prefix does not match.
  EXPECT_TRUE(CQbAppSettings::IsAppInstalled("PIXFERRY"));
  EXPECT_FALSE(CQbAppSettings::IsAppInstalled("Pixferr"));
  EXPECT_FALSE(CQbAppSettings::IsAppInstalled("Other"));
  // Checking an unknown name does not create its key.
  EXPECT_FALSE(KeyExists("Software\\Orvelle\\Other"));
}

TEST_F(QbAppSettingsTest, WithoutTheKeyEverythingFailsAndNoKeyIsCreated) {
  CQbAppSettings settings("Pixferry");
  ExpectAllFail(settings);
  EXPECT_FALSE(KeyExists("Software\\Orvelle"));
  EXPECT_FALSE(std::filesystem::exists(config_.dir().path() / "quillbox"));

  // The decision is made at construction: a key created later does not help this object.
  CreateAppKey();
  // The key exists now, yet the object built before it still fails, and copies and assignments
  // carry that state along.
  ExpectAllFail(settings);
  const CQbAppSettings copy(settings);
  ExpectAllFail(copy);
  CQbAppSettings assigned("Pixferry");
  assigned = settings;
  ExpectAllFail(assigned);
}

TEST_F(QbAppSettingsTest, StoresTheProgramsTwoSettings) {
  CreateAppKey();
  CQbAppSettings settings("Pixferry");
  EXPECT_FALSE(settings.IsValuePresent("ImageDirectory"));
  ASSERT_TRUE(settings.SetValueString("ImageDirectory", "D:\\Fotos\\"));
  ASSERT_TRUE(settings.SetValueInt("ImageAutoRotate", 1));

  CRegistryStore store;
  CRegistryKey key;
  ASSERT_EQ(store.OpenKey(RegRoot::CurrentUser, kAppKey, key), RegStatus::Success);
  std::uint32_t type = 0, size = 0;
  ASSERT_EQ(store.QueryValue(key, "ImageDirectory", &type, nullptr, &size), RegStatus::Success);
  EXPECT_EQ(type, REG_SZ);
  // "D:\Fotos\" is 9 characters, stored with its terminator as 10 bytes.
  EXPECT_EQ(size, 10u);
  ASSERT_EQ(store.QueryValue(key, "ImageAutoRotate", &type, nullptr, &size), RegStatus::Success);
  EXPECT_EQ(type, REG_DWORD);
  // An int is stored as a 4-byte DWORD.
  EXPECT_EQ(size, 4u);

  char text[QB_MAX_PATH] = "";
  int number = 0;
  EXPECT_TRUE(settings.IsValuePresent("ImageDirectory"));
  EXPECT_TRUE(settings.GetValueString("ImageDirectory", text));
  EXPECT_STREQ(text, "D:\\Fotos\\");
  // Value names are matched without regard to case.
  EXPECT_TRUE(settings.GetValueInt("imageautorotate", number));
  EXPECT_EQ(number, 1);

  // Copies serve the same application.
  CQbAppSettings other("Missing");
  // Assignment replaces the application of an object that had none.
  other = settings;
  const CQbAppSettings copy(settings);
  for (const CQbAppSettings* s : {static_cast<const CQbAppSettings*>(&other), &copy}) {
    number = 0;
    EXPECT_TRUE(s->GetValueInt("ImageAutoRotate", number));
    EXPECT_EQ(number, 1);
  }
}

TEST_F(QbAppSettingsTest, ReadsCheckTypeAndSizeAndLeaveTheOutputOnFailure) {
  CreateAppKey();
  Store("Text", REG_SZ, std::string("12\0", 3));
  Store("Expand", REG_EXPAND_SZ, std::string("%HOME%\0", 7));
  // 301 bytes with the terminator, which GetValueString refuses.
  Store("Long", REG_SZ, std::string(300, 'x') + '\0');
  Store("Number", REG_DWORD, std::string("\x05\0\0\0", 4));
  const CQbAppSettings settings("Pixferry");

  struct Case {
    const char* name;
    bool present;
    bool intOk;
    bool textOk;
  };
  // A REG_SZ reads only as text and a REG_DWORD only as a number. The expandable string and the
  // over-long string read as neither.
  const Case cases[] = {{"Text", true, false, true},      {"Expand", true, false, false},
                        {"Long", true, false, false},     {"Number", true, true, false},
                        {"Missing", false, false, false}, {"", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings.IsValuePresent(c.name), c.present);
    int number = -9;
    EXPECT_EQ(settings.GetValueInt(c.name, number), c.intOk);
    // -9 and "before" must survive every failed read.
    EXPECT_EQ(number, c.intOk ? 5 : -9);
    char text[QB_MAX_PATH] = "before";
    EXPECT_EQ(settings.GetValueString(c.name, text), c.textOk);
    EXPECT_STREQ(text, c.textOk ? "12" : "before");
  }
  EXPECT_FALSE(settings.IsValuePresent(nullptr));
  EXPECT_FALSE(settings.SetValueInt("", 1));
  EXPECT_FALSE(settings.SetValueString("", "x"));
  EXPECT_FALSE(settings.SetValueString("Text", nullptr));
}

TEST_F(QbAppSettingsTest, AKeyDeletedAfterConstructionIsCreatedAgainByAWrite) {
  CreateAppKey();
  const CQbAppSettings settings("Pixferry");
  {
    CRegistryStore store;
    // Deleting the parent key also removes the application key below it.
    ASSERT_EQ(store.DeleteKey(RegRoot::CurrentUser, "Software\\Orvelle"), RegStatus::Success);
  }
  int number = 0;
  // A read does not re-create the missing key.
  EXPECT_FALSE(settings.GetValueInt("ImageAutoRotate", number));
  EXPECT_FALSE(KeyExists(kAppKey));
  // A write creates the key again.
  EXPECT_TRUE(settings.SetValueInt("ImageAutoRotate", 0));
  EXPECT_TRUE(KeyExists(kAppKey));
}

}  // namespace
