/*
 * Locates the system-wide default-user store and sets folder and file modes so every user can read
 * it.
 */
#include "DefaultUserStore.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

namespace registry {

namespace {

constexpr const char* kSystemPath = "/var/lib/quillbox/default-user.db";
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

}  // namespace

std::string CDefaultUserStore::Path() {
  const char* chosen = std::getenv("QUILLBOX_DEFAULT_USER_STORE");
  // Only an absolute override is used; a relative or empty value falls back to the system path.
  return chosen != nullptr && chosen[0] == '/' ? chosen : kSystemPath;
}

bool CDefaultUserStore::PrepareFolder() {
  const std::string path = Path();
  const std::string folder = path.substr(0, path.rfind('/'));
  // The path is always absolute, so a file directly under / gives an empty folder, and the root
  // needs no creating.
  if (folder.empty()) return true;
  // chmod follows mkdir because the process umask may have cleared bits of kFolderMode.
  if (mkdir(folder.c_str(), kFolderMode) == 0) return chmod(folder.c_str(), kFolderMode) == 0;
  // An existing folder is accepted with whatever mode it already has.
  return errno == EEXIST;
}

bool CDefaultUserStore::ShareWithEveryUser() { return chmod(Path().c_str(), kFileMode) == 0; }

}  // namespace registry
