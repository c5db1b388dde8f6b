// qbreg: command-line access to the registry store, in the manner of the `reg` command.
//   qbreg add KEY [/v NAME] [/t TYPE] [/d DATA] [--default-user]
//   qbreg query KEY [/v NAME] [--default-user]
//   qbreg delete KEY [/v NAME] [--default-user]
// --default-user works on the system-wide store that every user's store takes its missing
// HKEY_CURRENT_USER keys from (an installer's step, usually run as root).
// Exit status 0 on success; 1 with one line on standard error otherwise.

#include "DefaultUserStore.h"
#include "RegistryStore.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace registry;

namespace {

constexpr const char* kUsage =
    "usage: qbreg add|query|delete KEY [/v NAME] [/t TYPE] [/d DATA] [--default-user]";

// An unset optional means the option was not given, which is different from one given as an empty
// string. An empty subKey means the root key itself.
struct Arguments {
  std::string command;
  RegRoot root = RegRoot::CurrentUser;
  std::string subKey;
  std::optional<std::string> valueName;
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool defaultUser = false;
};

// Returns the exit status, so callers can write `return Fail(...)` directly.
int Fail(const std::string& message) {
  std::fprintf(stderr, "qbreg: %s\n", message.c_str());
  return 1;
}

// Folds only ASCII 'A'-'Z' (adding 32 gives the lower-case letter). Every other byte, including
// non-ASCII, must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Accepts the short alias or the full root name in any case, so "hkcu" and "HKEY_CURRENT_USER"
// both give CurrentUser.
std::optional<RegRoot> ParseRoot(std::string_view name) {
  struct Alias {
    const char* shortName;
    RegRoot root;
  };
  static const Alias aliases[] = {{"HKCR", RegRoot::ClassesRoot},
                                  {"HKLM", RegRoot::LocalMachine},
                                  {"HKCU", RegRoot::CurrentUser}};
  for (const Alias& alias : aliases)
    if (EqualsIgnoringCase(name, alias.shortName) ||
        EqualsIgnoringCase(name, RegRootName(alias.root)))
      return alias.root;
  return std::nullopt;
}

/// Parses the command line; on failure returns the message to show.
std::optional<std::string> ParseArguments(int argc, char** argv, Arguments& args) {
  // Either the command or the key is missing.
  if (argc < 3) return kUsage;
  args.command = argv[1];
  if (args.command != "add" && args.command != "query" && args.command != "delete")
    return "unknown command '" + args.command + "'; " + kUsage;

  const std::string key = argv[2];
  // Splits at the first backslash: "HKCU\Software\Q" gives root "HKCU" and subKey "Software\Q".
  // Without a backslash, separator is npos, substr takes the whole text and subKey stays empty
  // (the root).
  const std::size_t separator = key.find('\\');
  const std::optional<RegRoot> root = ParseRoot(std::string_view(key).substr(0, separator));
  if (!root) return "invalid key '" + key + "': it must start with HKCU, HKLM or HKCR";
  args.root = *root;
  if (separator != std::string::npos) args.subKey = key.substr(separator + 1);

  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    // Matched exactly, while /v, /t and /d are matched ignoring case.
    if (option == "--default-user") {
      args.defaultUser = true;
      continue;
    }
    std::optional<std::string>* target = nullptr;
    if (EqualsIgnoringCase(option, "/v")) target = &args.valueName;
    if (EqualsIgnoringCase(option, "/t")) target = &args.type;
    if (EqualsIgnoringCase(option, "/d")) target = &args.data;
    // The checks run in this order: unknown option, repeated option, missing argument. The next
    // word is always taken as the argument, even one starting with '/', so "/d /v" stores the text
    // "/v".
    if (target == nullptr) return "unknown option '" + option + "'; " + kUsage;
    if (target->has_value()) return "option " + option + " given twice";
    if (i + 1 >= argc) return "option " + option + " needs an argument";
    *target = std::string(argv[++i]);
  }
  // So an add without /v only creates the key and writes no value.
  if ((args.type || args.data) && args.command != "add") return "/t and /d are only for add";
  if ((args.type || args.data) && !args.valueName) return "/t and /d need /v NAME";
  return std::nullopt;
}

// "HKEY_CURRENT_USER" alone for the root, otherwise "HKEY_CURRENT_USER\Software\Q".
std::string KeyName(RegRoot root, const std::string& path) {
  std::string name = RegRootName(root);
  if (!path.empty()) name += "\\" + path;
  return name;
}

// Only these five names are accepted, in any case. Numeric types cannot be given.
std::optional<std::uint32_t> ParseTypeName(std::string_view name) {
  static const std::pair<const char*, std::uint32_t> types[] = {{"REG_SZ", REG_SZ},
                                                                {"REG_EXPAND_SZ", REG_EXPAND_SZ},
                                                                {"REG_BINARY", REG_BINARY},
                                                                {"REG_DWORD", REG_DWORD},
                                                                {"REG_MULTI_SZ", REG_MULTI_SZ}};
  for (const auto& [text, type] : types)
    if (EqualsIgnoringCase(name, text)) return type;
  return std::nullopt;
}

// A type outside the five still prints, as REG_TYPE_ followed by its number (11 gives
// REG_TYPE_11).
std::string TypeName(std::uint32_t type) {
  switch (type) {
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    default:
      return "REG_TYPE_" + std::to_string(type);
  }
}

// Returns -1 for anything that is not a hex digit, and callers test for that.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Turns the /d text into the value's bytes; on failure returns the message to show.
std::optional<std::string> EncodeData(std::uint32_t type, const std::string& text,
                                      std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // "abc" becomes 61 62 63 00, and an empty text becomes the single byte 00.
      bytes.assign(text.begin(), text.end());
      bytes.push_back(0);
      return std::nullopt;
    case REG_MULTI_SZ: {
      // Items are separated by the two characters \0; each is stored with its NUL, and one
      // more NUL ends the list. An empty item would end the list early, so it is refused.
      if (!text.empty()) {
        // Traced: "a\0b" gives 61 00 62 00 00. "a\0" ends in an empty item and is refused, and an
        // empty text gives just the closing 00.
        std::size_t start = 0;
        for (;;) {
          const std::size_t end = text.find("\\0", start);
          // On the last item end is npos, and substr clamps the length to the rest of the text.
          const std::string item = text.substr(start, end - start);
          if (item.empty()) return "REG_MULTI_SZ data has an empty item";
          bytes.insert(bytes.end(), item.begin(), item.end());
          bytes.push_back(0);
          if (end == std::string::npos) break;
          start = end + 2;
        }
      }
      bytes.push_back(0);
      return std::nullopt;
    }
    case REG_DWORD: {
      std::uint64_t number = 0;
      // Needs more than two characters, so "0x" alone is read as decimal and refused at its 'x'.
      const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
      const std::string digits = hex ? text.substr(2) : text;
      if (digits.empty()) return "REG_DWORD data must be a decimal or 0x hex number";
      for (const char c : digits) {
        const int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) return "REG_DWORD data must be a decimal or 0x hex number";
        number = number * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so number is at most UINT32_MAX before the next multiply and
        // the 64-bit sum cannot overflow.
        if (number > UINT32_MAX) return "REG_DWORD data does not fit in 32 bits";
      }
      // Little-endian: 0x12345678 is stored as 78 56 34 12.
      for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(number >> shift));
      return std::nullopt;
    }
    case REG_BINARY:
      // "0aFF" gives 0A FF, and an empty text gives a zero-length value.
      if (text.size() % 2 != 0) return "REG_BINARY data must be pairs of hex digits";
      for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return "REG_BINARY data must be pairs of hex digits";
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
      }
      return std::nullopt;
  }
  // Reached only for a type with no case above. ParseTypeName yields none such.
  return "unsupported type";
}

// Upper-case digits with no separators, and an empty text for no bytes.
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

std::string FormatData(std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
  const std::string raw(bytes.begin(), bytes.end());
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      // Cuts at the first NUL, or keeps everything when the data has none.
      return raw.substr(0, raw.find('\0'));
    case REG_MULTI_SZ: {
      std::string text;
      std::size_t start = 0;
      // Stops at the empty item (the list's closing NUL) or at the end of the data. Items are
      // joined with the same \0 text that EncodeData reads, so "a\0b" prints back as "a\0b".
      while (start < raw.size() && raw[start] != '\0') {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        if (!text.empty()) text += "\\0";
        text += raw.substr(start, end - start);
        start = end + 1;
      }
      return text;
    }
    case REG_DWORD:
      // Only an exactly 4-byte value is shown as a number. Any other length is shown as hex bytes.
      if (bytes.size() == 4) {
        // The top byte is widened to unsigned first, because a byte of 0x80 or more shifted by 24
        // does not fit in int.
        const std::uint32_t number = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                     (static_cast<std::uint32_t>(bytes[3]) << 24);
        char text[16];
        // Lower-case hex with no padding: bytes 01 00 00 00 print as "0x1".
        std::snprintf(text, sizeof text, "0x%x", number);
        return text;
      }
      return HexBytes(bytes);
    default:
      return HexBytes(bytes);
  }
}

void PrintValue(const RegValueInfo& value) {
  const std::string name = value.name.empty() ? "(Default)" : value.name;
  std::printf("    %s    %s    %s\n", name.c_str(), TypeName(value.type).c_str(),
              FormatData(value.type, value.data).c_str());
}

// Without /t the type is REG_SZ, and without /d the data is "" (one NUL for REG_SZ, refused for
// REG_DWORD). The data is encoded before the key is touched, so bad data leaves the store
// unchanged.
int Add(CRegistryStore& store, const Arguments& args) {
  std::uint32_t type = REG_SZ;
  if (args.type) {
    const std::optional<std::uint32_t> parsed = ParseTypeName(*args.type);
    if (!parsed) return Fail("unknown type '" + *args.type + "'");
    type = *parsed;
  }
  std::vector<std::uint8_t> bytes;
  if (args.valueName) {
    if (const auto message = EncodeData(type, args.data.value_or(""), bytes)) return Fail(*message);
  }
  CRegistryKey key;
  const std::string keyName = KeyName(args.root, args.subKey);
  // CreateKey also opens a key that already exists, so adding to an existing key succeeds.
  RegStatus status = store.CreateKey(args.root, args.subKey, key);
  if (status != RegStatus::Success)
    return Fail("cannot create key " + keyName + ": " + RegStatusText(status));
  if (args.valueName) {
    status = store.SetValue(key, *args.valueName, type, bytes.data(),
                            static_cast<std::uint32_t>(bytes.size()));
    if (status != RegStatus::Success)
      return Fail("cannot set value " + *args.valueName + ": " + RegStatusText(status));
  }
  return 0;
}

int Query(CRegistryStore& store, const Arguments& args) {
  CRegistryKey key;
  const std::string keyName = KeyName(args.root, args.subKey);
  RegStatus status = store.OpenKey(args.root, args.subKey, key);
  if (status != RegStatus::Success) return Fail("key " + keyName + ": " + RegStatusText(status));

  std::vector<RegValueInfo> values;
  std::vector<std::string> subKeys;
  if (args.valueName) {
    RegValueInfo value;
    std::uint32_t size = 0;
    // The first call asks only for type and size, and the second reads into a buffer of that size.
    // If the value grows between the two calls, the second gives MoreData and the command fails.
    status = store.QueryValue(key, *args.valueName, &value.type, nullptr, &size);
    if (status == RegStatus::Success) {
      value.data.resize(size);
      status = store.QueryValue(key, *args.valueName, &value.type, value.data.data(), &size);
    }
    if (status != RegStatus::Success)
      return Fail("value " + *args.valueName + " in " + keyName + ": " + RegStatusText(status));
    // Show the name as stored, which may differ in case from the one asked for.
    std::vector<RegValueInfo> all;
    // A failed enumeration is ignored here, and the name as typed is used instead.
    if (store.EnumValues(key, all) == RegStatus::Success)
      for (const RegValueInfo& stored : all)
        if (EqualsIgnoringCase(stored.name, *args.valueName)) value.name = stored.name;
    // Also covers the empty name, which PrintValue shows as "(Default)".
    if (value.name.empty()) value.name = *args.valueName;
    values.push_back(std::move(value));
  } else {
    status = store.EnumValues(key, values);
    if (status == RegStatus::Success) status = store.EnumSubKeys(key, subKeys);
    if (status != RegStatus::Success) return Fail("key " + keyName + ": " + RegStatusText(status));
  }
  // Printed from the opened key rather than from the argument as typed.
  const std::string storedName = KeyName(key.Root(), key.Path());
  std::printf("%s\n", storedName.c_str());
  for (const RegValueInfo& value : values) PrintValue(value);
  for (const std::string& subKey : subKeys)
    std::printf("%s\\%s\n", storedName.c_str(), subKey.c_str());
  return 0;
}

int Delete(CRegistryStore& store, const Arguments& args) {
  const std::string keyName = KeyName(args.root, args.subKey);
  if (!args.valueName) {
    // Refused here, before the store is opened.
    if (args.subKey.empty()) return Fail("cannot delete the root key " + keyName);
    const RegStatus status = store.DeleteKey(args.root, args.subKey);
    if (status != RegStatus::Success)
      return Fail("cannot delete key " + keyName + ": " + RegStatusText(status));
    return 0;
  }
  CRegistryKey key;
  // A value can only be deleted from an existing key, so a missing key reports OpenKey's status.
  RegStatus status = store.OpenKey(args.root, args.subKey, key);
  if (status == RegStatus::Success) status = store.DeleteValue(key, *args.valueName);
  if (status != RegStatus::Success)
    return Fail("cannot delete value " + *args.valueName + " in " + keyName + ": " +
                RegStatusText(status));
  return 0;
}

int Run(CRegistryStore& store, const Arguments& args) {
  if (args.command == "add") return Add(store, args);
  if (args.command == "query") return Query(store, args);
  // ParseArguments has already limited the command to add, query and delete, so anything left is
  // delete.
  return Delete(store, args);
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (const auto message = ParseArguments(argc, argv, args)) return Fail(*message);
  if (!args.defaultUser) {
    CRegistryStore store;
    return Run(store, args);
  }
  // Checked before any store is opened, so HKLM or HKCR with --default-user touches nothing.
  if (args.root != RegRoot::CurrentUser)
    return Fail("the default-user store holds only HKEY_CURRENT_USER keys");
  // Only add and delete prepare the default store's folder, so a query never creates it.
  const bool writes = args.command != "query";
  if (writes && !CDefaultUserStore::PrepareFolder())
    return Fail("cannot create the folder of " + CDefaultUserStore::Path());
  // False because this store is itself the source of defaults and must not take keys from itself.
  CRegistryStore store(CDefaultUserStore::Path(), false);
  const int status = Run(store, args);
  // Every user's programs read this store, whatever the umask of the installer.
  if (status == 0 && writes) CDefaultUserStore::ShareWithEveryUser();
  return status;
}
