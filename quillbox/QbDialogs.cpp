#include "QbDialogs.h"

#include "QbFilename.h"
#include "StandardDialogs.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr char kDefaultFileMask[] = "All Files\0*.*\0";  // the literal adds the final NUL
constexpr const char* kFolderTitle = "Choose a folder:";

/// What the folder browser does once it is up: select the object's initial folder, whether
/// or not one was set.
void OnBrowserInitialized(FolderRequest& request, const char* initialFolder) {
  request.initialFolder = initialFolder;
}

}  // namespace

CQbDialogs::CQbDialogs(HWND owner) : owner_(owner) {
  std::memset(fileMask_, 0, sizeof fileMask_);
  std::memcpy(fileMask_, kDefaultFileMask, sizeof kDefaultFileMask);
  initialDir_[0] = '\0';
  selectedPath_[0] = '\0';
}

CQbDialogs::CQbDialogs(const CQbDialogs&) = default;
CQbDialogs& CQbDialogs::operator=(const CQbDialogs&) = default;
CQbDialogs::~CQbDialogs() = default;

bool CQbDialogs::IncludeTrailingBackslash(char* path) {
  return CQbFilename::IncludeTrailingBackslash(path);
}

bool CQbDialogs::SetInitialDir(const char* folder) {
  if (folder == nullptr || std::strlen(folder) >= QB_MAX_PATH) return false;
  std::strcpy(initialDir_, folder);
  return true;
}

const char* CQbDialogs::GetInitialDir() const { return initialDir_; }

bool CQbDialogs::BrowseForDir(char* result) {
  if (result == nullptr) return false;
  selectedPath_[0] = '\0';

  FolderRequest request;
  request.owner = owner_;
  request.title = kFolderTitle;
  OnBrowserInitialized(request, initialDir_);
  const std::optional<std::string> chosen = StandardDialogs::ChooseFolder(request);
  if (!chosen || chosen->empty()) return false;

  // The path, the '/' that may be added and the terminator must fit the buffers.
  const std::size_t needed = chosen->size() + (chosen->back() == '/' ? 1 : 2);
  if (needed > QB_MAX_PATH) return false;
  std::memcpy(selectedPath_, chosen->c_str(), chosen->size() + 1);
  IncludeTrailingBackslash(selectedPath_);
  std::strcpy(result, selectedPath_);
  return true;
}
