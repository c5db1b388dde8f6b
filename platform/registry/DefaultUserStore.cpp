#include "DefaultUserStore.h"

#include "RegistryStore.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

constexpr const char* kSystemPath = "/var/lib/quillbox/default-user.db";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

std::string Child(const std::string& path, const std::string& name) {
  return path.empty() ? name : path + '\\' + name;
}

/// Gives the user's key at path, creating it only when missing so a complete store is not
/// written to at all.
RegStatus OpenOrCreate(CRegistryStore& store, const std::string& path, CRegistryKey& key) {
  const RegStatus status = store.OpenKey(RegRoot::CurrentUser, path, key);
  if (status != RegStatus::NotFound) return status;
  return store.CreateKey(RegRoot::CurrentUser, path, key);
}

}  // namespace

std::string CDefaultUserStore::Path() {
  const char* chosen = std::getenv("QUILLBOX_DEFAULT_USER_STORE");
  return chosen != nullptr && chosen[0] == '/' ? chosen : kSystemPath;
}

RegStatus CDefaultUserStore::CopyMissingInto(const std::string& userStorePath) {
  struct stat info {};
  const std::string sourcePath = Path();
  if (stat(sourcePath.c_str(), &info) != 0)
    return errno == ENOENT ? RegStatus::Success : RegStatus::StoreFailed;
  // Neither store copies defaults into itself, or the copy would start another copy.
  CRegistryStore source(sourcePath, false);
  CRegistryStore target(userStorePath, false);

  // Paths still to visit; a work list rather than recursion, so depth costs no stack.
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string path = std::move(pending.back());
    pending.pop_back();
    CRegistryKey from;
    std::vector<RegValueInfo> values;
    std::vector<std::string> subKeys;
    RegStatus status = source.OpenKey(RegRoot::CurrentUser, path, from);
    if (status == RegStatus::Success) status = source.EnumValues(from, values);
    if (status == RegStatus::Success) status = source.EnumSubKeys(from, subKeys);
    if (status != RegStatus::Success) return RegStatus::StoreFailed;

    // The root always exists; only keys below it and values need the user's side.
    if (!path.empty() || !values.empty()) {
      CRegistryKey to;
      status = OpenOrCreate(target, path, to);
      for (const RegValueInfo& value : values) {
        if (status != RegStatus::Success) break;
        status = target.QueryValue(to, value.name, nullptr, nullptr, nullptr);
        if (status == RegStatus::NotFound)
          status = target.SetValue(to, value.name, value.type, value.data.data(),
                                   static_cast<std::uint32_t>(value.data.size()));
      }
      if (status != RegStatus::Success) return status;
    }
    for (const std::string& name : subKeys) pending.push_back(Child(path, name));
  }
  return RegStatus::Success;
}

bool CDefaultUserStore::PrepareFolder() {
  const std::string path = Path();
  const std::string folder = path.substr(0, path.rfind('/'));
  if (folder.empty()) return true;
  if (mkdir(folder.c_str(), kFolderMode) == 0) return chmod(folder.c_str(), kFolderMode) == 0;
  return errno == EEXIST;
}

bool CDefaultUserStore::ShareWithEveryUser() { return chmod(Path().c_str(), kFileMode) == 0; }
