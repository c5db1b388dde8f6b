/*
 * Tests CQbRegistry's static calls that set and get integer, string and binary values under a
 * named root and a backslash-separated key path. The fixture reads and writes raw bytes through
 * CRegistryStore directly, so a test can plant a value of any type and size and check exactly what
 * the public calls stored. Storage lives in the config folder of a ScopedConfigHome member.
 * Because gtest builds a new fixture for each test, each test gets its own folder. The tests cover
 * argument checks, root-name mapping, key creation, byte layout, type and size checks, and a
 * corrupt store file.
 */
#include "Quillbox.h"
#include "TempDir.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace registry;

namespace {

using Bytes = std::vector<std::uint8_t>;

/// A registry in a private config folder, with direct access to the stored values.
class QbRegistryTest : public ::testing::Test {
protected:
  // Plants a value of any type and any bytes, creating the key if needed, without going through
  // CQbRegistry. An ASSERT failing inside this void helper returns only from the helper, so the
  // calling test goes on after recording the failure.
  void Store(RegRoot root, const std::string& subKey, const std::string& name, std::uint32_t type,
             const Bytes& data) {
    CRegistryStore store;
    CRegistryKey key;
    ASSERT_EQ(store.CreateKey(root, subKey, key), RegStatus::Success);
    ASSERT_EQ(store.SetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
              RegStatus::Success);
  }
  void StoreText(const std::string& name, std::uint32_t type, const std::string& text) {
    // Copies the text's bytes as given and adds no terminator, so a caller that wants one spells
    // it out, as in std::string("x\0", 2).
    Store(RegRoot::CurrentUser, "Software\\Test", name, type, Bytes(text.begin(), text.end()));
  }
  /// The stored bytes, or nothing when the value is missing.
  std::optional<Bytes> Stored(RegRoot root, const std::string& subKey, const std::string& name,
                              std::uint32_t* type = nullptr) {
    CRegistryStore store;
    CRegistryKey key;
    std::uint32_t size = 0;
    // Asks once with a null buffer to learn the size, then again into a buffer of that size. A
    // missing key or value gives nullopt rather than an empty vector.
    if (store.OpenKey(root, subKey, key) != RegStatus::Success ||
        store.QueryValue(key, name, type, nullptr, &size) != RegStatus::Success)
      return std::nullopt;
    Bytes data(size);
    store.QueryValue(key, name, type, data.data(), &size);
    return data;
  }
  bool KeyExists(const std::string& subKey) {
    CRegistryStore store;
    CRegistryKey key;
    // Opens without creating, so a test can check that a read left no key behind.
    return store.OpenKey(RegRoot::CurrentUser, subKey, key) == RegStatus::Success;
  }
  std::filesystem::path StoreFile() const {
    // Tests check this path to see whether a call wrote any store file at all, and to plant a
    // corrupt one.
    return config_.dir().path() / "quillbox" / "registry.db";
  }

  ScopedConfigHome config_;
};

// Each case nulls or empties exactly one of root, key and name, so every field is shown to be
// checked on its own for all three setters.
TEST_F(QbRegistryTest, MissingArgumentsFailWithoutTouchingTheRegistry) {
  const char* const kRoot = "HKEY_CURRENT_USER";
  struct Case {
    const char* what;
    const char* root;
    const char* subKey;
    const char* name;
  };
  const Case cases[] = {
      {"null root", nullptr, "Software", "v"},   {"empty root", "", "Software", "v"},
      {"null key", kRoot, nullptr, "v"},         {"empty key", kRoot, "", "v"},
      {"null name", kRoot, "Software", nullptr}, {"empty name", kRoot, "Software", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const unsigned char bytes[1] = {1};
    EXPECT_FALSE(CQbRegistry::SetValueInt(c.root, c.subKey, c.name, 1));
    EXPECT_FALSE(CQbRegistry::SetValueString(c.root, c.subKey, c.name, "x"));
    EXPECT_FALSE(CQbRegistry::SetValueBinary(c.root, c.subKey, c.name, bytes, 1));
  }
  EXPECT_FALSE(CQbRegistry::SetValueString(kRoot, "Software", "v", nullptr));
  // A null data pointer fails even with size 0, while a non-null pointer with size 0 succeeds
  // further down.
  EXPECT_FALSE(CQbRegistry::SetValueBinary(kRoot, "Software", "v", nullptr, 0));
  const unsigned char bytes[1] = {1};
  EXPECT_FALSE(CQbRegistry::SetValueBinary(kRoot, "Software", "v", bytes, -1));
  // No store file exists after all these failed writes, so the arguments are rejected before the
  // store is opened or created.
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));

  // A real value is planted first, so the reads below fail only because of their own arguments and
  // not because the value is missing.
  StoreText("v", REG_SZ, std::string("x\0", 2));
  char text[QB_MAX_PATH] = "unchanged";
  unsigned char block[4] = {9, 9, 9, 9};
  EXPECT_FALSE(CQbRegistry::GetValueString(kRoot, "Software\\Test", "v", nullptr));
  EXPECT_FALSE(CQbRegistry::GetValueInt(kRoot, "Software\\Test", "v", nullptr));
  EXPECT_FALSE(CQbRegistry::GetValueBinary(kRoot, "Software\\Test", "v", nullptr, 4));
  EXPECT_FALSE(CQbRegistry::GetValueString(kRoot, "Software\\Test", "", text));
  EXPECT_FALSE(CQbRegistry::GetValueBinary(kRoot, "Software\\Test", "v", block, -1));
  // The failed read with an empty name must leave the caller's buffer as it was.
  EXPECT_STREQ(text, "unchanged");
}

// Only the three exact upper-case names pick their roots. The lower-case spelling, HKEY_USERS, the
// short form and a trailing space all fall back to CurrentUser.
TEST_F(QbRegistryTest, RootNamesMatchExactlyAndAnythingElseIsCurrentUser) {
  struct Case {
    const char* name;
    RegRoot root;
  };
  const Case cases[] = {
      {"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},  {"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
      {"HKEY_CURRENT_USER", RegRoot::CurrentUser},  {"hkey_local_machine", RegRoot::CurrentUser},
      {"HKEY_USERS", RegRoot::CurrentUser},         {"HKLM", RegRoot::CurrentUser},
      {"HKEY_LOCAL_MACHINE ", RegRoot::CurrentUser}};
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes its own value name, V1, V2 and so on, so Stored can tell which root each
    // write reached.
    const std::string value = "V" + std::to_string(++number);
    ASSERT_TRUE(CQbRegistry::SetValueInt(c.name, "Software\\Roots", value.c_str(), number));
    EXPECT_TRUE(Stored(c.root, "Software\\Roots", value).has_value());
    int read = 0;
    EXPECT_TRUE(CQbRegistry::GetValueInt(c.name, "Software\\Roots", value.c_str(), &read));
    EXPECT_EQ(read, number);
  }
  // V4 came from the lower-case name, so it must not have reached LocalMachine.
  EXPECT_FALSE(Stored(RegRoot::LocalMachine, "Software\\Roots", "V4").has_value());
}

TEST_F(QbRegistryTest, WritesCreateEveryLevelAndReadsCreateNone) {
  int value = 7;
  // The value starts at 7 and must keep it, so a failed read leaves the output untouched.
  EXPECT_FALSE(CQbRegistry::GetValueInt("HKEY_CURRENT_USER", "A\\B\\C", "v", &value));
  char text[QB_MAX_PATH] = "";
  EXPECT_FALSE(CQbRegistry::GetValueString("HKEY_CURRENT_USER", "A\\B\\C", "v", text));
  EXPECT_FALSE(KeyExists("A"));
  EXPECT_EQ(value, 7);

  ASSERT_TRUE(CQbRegistry::SetValueInt("HKEY_CURRENT_USER", "A\\B\\C", "v", 42));
  for (const char* level : {"A", "A\\B", "A\\B\\C"}) {
    SCOPED_TRACE(level);
    EXPECT_TRUE(KeyExists(level));
  }
  // In source this is A, two backslashes, then C, which gives an empty middle level, and the write
  // is refused.
  EXPECT_FALSE(CQbRegistry::SetValueInt("HKEY_CURRENT_USER", "A\\\\C", "v", 42));
}

TEST_F(QbRegistryTest, IntegersAreFourLittleEndianBytesOfTypeDword) {
  for (const int number : {0, 1, -1, 0x12345678, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(CQbRegistry::SetValueInt("HKEY_CURRENT_USER", "Software\\Test", "n", number));
    std::uint32_t type = 0;
    const auto bytes = Stored(RegRoot::CurrentUser, "Software\\Test", "n", &type);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(type, REG_DWORD);
    const auto u = static_cast<std::uint32_t>(number);
    // The expected bytes are built lowest byte first; for example, 0x12345678 is stored as 78 56
    // 34 12.
    EXPECT_EQ(*bytes,
              (Bytes{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                     static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)}));
    int read = 99;
    // The value was written as "n" and is read here as "N", so value names match regardless of
    // case.
    EXPECT_TRUE(CQbRegistry::GetValueInt("HKEY_CURRENT_USER", "Software\\Test", "N", &read));
    EXPECT_EQ(read, number);
  }
}

TEST_F(QbRegistryTest, IntegerReadsCheckTypeAndSize) {
  struct Case {
    const char* what;
    std::uint32_t type;
    Bytes data;
    bool ok;
    int expected;
  };
  // Only REG_DWORD is accepted, and no more than four bytes. The two-byte case 34 12 reads as
  // 0x1234, so a shorter value fills the low bytes. On each failure the output keeps its 77.
  const Case cases[] = {
      {"text", REG_SZ, Bytes{'1', 0}, false, 77},
      {"block of four", REG_BINARY, Bytes{1, 0, 0, 0}, false, 77},
      {"five bytes", REG_DWORD, Bytes{1, 0, 0, 0, 0}, false, 77},
      {"two bytes", REG_DWORD, Bytes{0x34, 0x12}, true, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store(RegRoot::CurrentUser, "Software\\Test", "n", c.type, c.data);
    int value = 77;
    EXPECT_EQ(CQbRegistry::GetValueInt("HKEY_CURRENT_USER", "Software\\Test", "n", &value), c.ok);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(QbRegistryTest, StringsAreStoredWithTheirTerminator) {
  for (const std::string text : {"D:\\Fotos\\", "", "/home/me/Pictures/"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(
        CQbRegistry::SetValueString("HKEY_CURRENT_USER", "Software\\Test", "s", text.c_str()));
    std::uint32_t type = 0;
    const auto bytes = Stored(RegRoot::CurrentUser, "Software\\Test", "s", &type);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(type, REG_SZ);
    // The stored size counts the terminator, so even the empty text stores one byte.
    EXPECT_EQ(bytes->size(), text.size() + 1);
    char read[QB_MAX_PATH];
    // The buffer is prefilled with 'x', so a read that failed to terminate the text would show up
    // in the comparison.
    std::memset(read, 'x', sizeof read);
    EXPECT_TRUE(CQbRegistry::GetValueString("HKEY_CURRENT_USER", "Software\\Test", "s", read));
    EXPECT_EQ(std::string(read), text);
  }
}

TEST_F(QbRegistryTest, StringReadsRefuseOtherTypesAndTextsTooLongForThePathBuffer) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string stored;
    bool ok;
    std::string expected;  // the buffer's text afterwards
  };
  const std::string kUntouched = "untouched";
  // The REG_SZ sizes straddle the buffer limit. 258 characters plus a terminator are accepted,
  // while 259 plus a terminator are refused. 259 bytes with no terminator are accepted and come
  // back terminated. Much larger values are refused too, and a refused read leaves the buffer's
  // text as it was.
  const Case cases[] = {
      {"expandable", REG_EXPAND_SZ, std::string("%HOME%\0", 7), false, kUntouched},
      {"list", REG_MULTI_SZ, std::string("a\0b\0\0", 5), false, kUntouched},
      {"bytes", REG_BINARY, std::string("abc\0", 4), false, kUntouched},
      {"259 characters", REG_SZ, std::string(259, 'a') + '\0', false, kUntouched},
      {"65536 bytes", REG_SZ, std::string(65535, 'a') + '\0', false, kUntouched},
      {"70000 bytes", REG_SZ, std::string(69999, 'a') + '\0', false, kUntouched},
      {"258 characters", REG_SZ, std::string(258, 'a') + '\0', true, std::string(258, 'a')},
      {"no terminator", REG_SZ, "abc", true, "abc"},
      {"259 bytes without terminator", REG_SZ, std::string(259, 'b'), true, std::string(259, 'b')},
      {"inner NUL", REG_SZ, std::string("ab\0cd\0", 6), true, "ab"},
      {"no bytes", REG_SZ, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreText("s", c.type, c.stored);
    // A buffer of exactly the documented size, followed by a guard the read must not touch.
    char buffer[QB_MAX_PATH + 8];
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, kUntouched.c_str());
    EXPECT_EQ(CQbRegistry::GetValueString("HKEY_CURRENT_USER", "Software\\Test", "s", buffer),
              c.ok);
    EXPECT_EQ(std::string(buffer), c.expected);
    // The eight guard bytes after the documented size must still be '#', so no read writes past
    // QB_MAX_PATH.
    EXPECT_EQ(std::string(buffer + QB_MAX_PATH, 8), std::string(8, '#'));
    // On success, everything after the text up to the stored size must be NUL. For "ab\0cd\0" that
    // is four NULs after "ab", so the bytes after the inner NUL are not left in the buffer.
    if (c.ok && c.stored.size() > c.expected.size()) {  // padded with NULs to the stored size
      EXPECT_EQ(std::string(buffer + c.expected.size(), c.stored.size() - c.expected.size()),
                std::string(c.stored.size() - c.expected.size(), '\0'));
    }
  }
}

TEST_F(QbRegistryTest, ByteBlocksRoundTripWithinTheCallersCapacity) {
  const unsigned char block[] = {0x00, 0xFF, 0x10, 0x00, 0x7F};
  ASSERT_TRUE(CQbRegistry::SetValueBinary("HKEY_CURRENT_USER", "Software\\Test", "b", block, 5));
  std::uint32_t type = 0;
  EXPECT_EQ(Stored(RegRoot::CurrentUser, "Software\\Test", "b", &type), Bytes(block, block + 5));
  EXPECT_EQ(type, REG_BINARY);

  struct Case {
    int size;
    bool ok;
  };
  // A capacity of 4 is smaller than the five stored bytes and fails. Capacities of 5 and 8
  // succeed.
  for (const Case c : {Case{4, false}, Case{5, true}, Case{8, true}}) {
    SCOPED_TRACE(c.size);
    unsigned char buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(
        CQbRegistry::GetValueBinary("HKEY_CURRENT_USER", "Software\\Test", "b", buffer, c.size),
        c.ok);
    if (c.ok) {
      EXPECT_EQ(std::memcmp(buffer, block, 5), 0);
    }
    // Byte 5 keeps 0xEE in every case, so even a capacity of 8 receives only the five stored
    // bytes.
    EXPECT_EQ(buffer[5], 0xEE);
  }
  // Other types are refused, though their bytes may already be in the buffer.
  StoreText("s", REG_SZ, std::string("ab\0", 3));
  unsigned char buffer[8] = {};
  // The text value is refused although eight bytes are room enough, because only REG_BINARY is
  // read as a block.
  EXPECT_FALSE(CQbRegistry::GetValueBinary("HKEY_CURRENT_USER", "Software\\Test", "s", buffer, 8));
  // An empty block is a value like any other.
  ASSERT_TRUE(CQbRegistry::SetValueBinary("HKEY_CURRENT_USER", "Software\\Test", "e", block, 0));
  // A size of 0 with a non-null pointer succeeds both ways, unlike the null pointer rejected at
  // the start.
  EXPECT_TRUE(CQbRegistry::GetValueBinary("HKEY_CURRENT_USER", "Software\\Test", "e", buffer, 0));
}

TEST_F(QbRegistryTest, ACorruptStoreFailsEveryOperationAndIsKept) {
  std::filesystem::create_directories(StoreFile().parent_path());
  // A file of 3000 'Z' bytes stands in the store's place.
  const std::string garbage(3000, 'Z');
  { std::ofstream(StoreFile(), std::ios::binary) << garbage; }
  int number = 5;
  char text[QB_MAX_PATH] = "kept";
  EXPECT_FALSE(CQbRegistry::SetValueInt("HKEY_CURRENT_USER", "Software\\Test", "n", 1));
  EXPECT_FALSE(CQbRegistry::SetValueString("HKEY_CURRENT_USER", "Software\\Test", "s", "x"));
  EXPECT_FALSE(CQbRegistry::GetValueInt("HKEY_CURRENT_USER", "Software\\Test", "n", &number));
  EXPECT_FALSE(CQbRegistry::GetValueString("HKEY_CURRENT_USER", "Software\\Test", "s", text));
  EXPECT_EQ(number, 5);
  EXPECT_STREQ(text, "kept");
  // The corrupt file must still hold exactly the same bytes afterwards, so no failed call replaced
  // or rewrote it.
  EXPECT_EQ(ReadFile(StoreFile()), garbage);
}

}  // namespace
