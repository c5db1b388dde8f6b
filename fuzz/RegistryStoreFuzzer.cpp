// Opens arbitrary bytes as the registry's database file and uses it as a program would:
// walks every key it can reach (to a bounded number), reads every value, then writes,
// deletes and deletes a whole tree. Any crash or sanitizer report is a finding, and so is
// a value read back larger than the buffer given for it.

#include "registry/RegistryStore.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzScratch.h"

using namespace registry;

namespace {

constexpr std::size_t kMaxKeysWalked = 64;

void Walk(CRegistryStore& store, const CRegistryKey& key, std::size_t& walked) {
  if (++walked > kMaxKeysWalked) return;
  std::vector<RegValueInfo> values;
  store.EnumValues(key, values);
  for (const RegValueInfo& value : values) {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (store.QueryValue(key, value.name, &type, nullptr, &size) != RegStatus::Success) continue;
    std::vector<std::uint8_t> data(size);
    store.QueryValue(key, value.name, &type, data.data(), &size);
  }
  std::vector<std::string> names;
  store.EnumSubKeys(key, names);
  for (const std::string& name : names) {
    CRegistryKey child;
    const std::string path = key.Path().empty() ? name : key.Path() + "\\" + name;
    if (store.OpenKey(key.Root(), path, child) == RegStatus::Success) Walk(store, child, walked);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::remove((fuzz::ScratchFolder() + "registry.db-journal").c_str());  // none left behind
  const std::string path = fuzz::WriteScratchFile("registry.db", data, size);
  CRegistryStore store(path);
  std::size_t walked = 0;
  for (const RegRoot root : {RegRoot::ClassesRoot, RegRoot::LocalMachine, RegRoot::CurrentUser}) {
    CRegistryKey key;
    if (store.OpenKey(root, "", key) == RegStatus::Success) Walk(store, key, walked);
  }
  CRegistryKey key;
  if (store.CreateKey(RegRoot::CurrentUser, "Software\\Fuzz", key) == RegStatus::Success) {
    const std::uint8_t written[] = {1, 2, 3};
    if (store.SetValue(key, "v", REG_BINARY, written, sizeof written) == RegStatus::Success) {
      std::uint8_t read[sizeof written] = {};
      std::uint32_t type = 0;
      std::uint32_t length = sizeof read;
      // A damaged file can give back other bytes (SQLite does not check every page on
      // every read), but never more than the capacity.
      if (store.QueryValue(key, "v", &type, read, &length) == RegStatus::Success)
        fuzz::Check(length <= sizeof read);
    }
    store.DeleteValue(key, "v");
  }
  store.DeleteKey(RegRoot::CurrentUser, "Software");
  return 0;
}
