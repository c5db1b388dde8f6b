#include "QbDialogs.h"

#include "QbDialogPart.h"
#include "QbFilename.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kDefaultFileMask[] = "All Files\0*.*\0";  // the literal adds the final NUL
constexpr const char* kFolderTitle = "Choose a folder:";

constexpr COLORREF kWhite = 0xFFFFFF;

/// The mask's filter pairs, up to the empty text that ends the list.
std::vector<FileFilter> ParseFileMask(const char* mask, std::size_t size) {
  std::vector<FileFilter> filters;
  std::size_t pos = 0;
  // Reads the text at pos; false at the empty text that ends the list.
  const auto readText = [&](std::string& text) {
    if (pos >= size || mask[pos] == '\0') return false;
    const void* nul = std::memchr(mask + pos, 0, size - pos);
    if (nul == nullptr) return false;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nul) - mask);
    text.assign(mask + pos, end - pos);
    pos = end + 1;
    return true;
  };
  FileFilter filter;
  while (readText(filter.name) && readText(filter.patterns)) filters.push_back(filter);
  return filters;
}

/// What the folder browser does once it is up: select the object's initial folder, whether
/// or not one was set.
void OnBrowserInitialized(FolderRequest& request, const char* initialFolder) {
  request.initialFolder = initialFolder;
}

}  // namespace

CQbDialogs::CQbDialogs(HWND owner) : m_owner(owner) {
  std::memset(m_fileMask, 0, sizeof m_fileMask);
  std::memcpy(m_fileMask, kDefaultFileMask, sizeof kDefaultFileMask);
  m_initialDir[0] = '\0';
  m_selectedPath[0] = '\0';
}

CQbDialogs::CQbDialogs(const CQbDialogs&) = default;
CQbDialogs& CQbDialogs::operator=(const CQbDialogs&) = default;
CQbDialogs::~CQbDialogs() = default;

bool CQbDialogs::IncludeTrailingBackslash(char* path) {
  return CQbFilename::IncludeTrailingBackslash(path);
}

bool CQbDialogs::SetInitialDir(const char* folder) {
  if (folder == nullptr || std::strlen(folder) >= QB_MAX_PATH) return false;
  std::strcpy(m_initialDir, folder);
  return true;
}

const char* CQbDialogs::GetInitialDir() const { return m_initialDir; }

bool CQbDialogs::BrowseForDir(char* result) {
  if (result == nullptr) return false;
  m_selectedPath[0] = '\0';

  FolderRequest request;
  request.owner = m_owner;
  request.title = kFolderTitle;
  OnBrowserInitialized(request, m_initialDir);
  const std::optional<std::string> chosen = QbChooseFolder(request);
  if (!chosen || chosen->empty()) return false;

  // The path, the '/' that may be added and the terminator must fit the buffers.
  const std::size_t needed = chosen->size() + (chosen->back() == '/' ? 1 : 2);
  if (needed > QB_MAX_PATH) return false;
  std::memcpy(m_selectedPath, chosen->c_str(), chosen->size() + 1);
  IncludeTrailingBackslash(m_selectedPath);
  std::strcpy(result, m_selectedPath);
  return true;
}

bool CQbDialogs::SetFilterIndex(int index) {
  if (index < 0) return false;
  m_filterIndex = index;
  return true;
}

int CQbDialogs::GetFilterIndex() const { return m_filterIndex; }

bool CQbDialogs::SetFileMask(const char* mask) {
  if (mask == nullptr) return false;
  // Find the empty text that ends the list without reading past the mask's size.
  std::size_t pos = 0;
  while (pos < sizeof m_fileMask && mask[pos] != '\0') {
    while (pos < sizeof m_fileMask && mask[pos] != '\0') ++pos;
    ++pos;  // past the text's NUL
  }
  if (pos >= sizeof m_fileMask) return false;
  std::memset(m_fileMask, 0, sizeof m_fileMask);
  std::memcpy(m_fileMask, mask, pos + 1);
  return true;
}

bool CQbDialogs::BrowseForFileOpen(char* result) { return BrowseForFile(result, false); }

bool CQbDialogs::BrowseForFileSaveAs(char* result) { return BrowseForFile(result, true); }

bool CQbDialogs::BrowseForFile(char* result, bool save) {
  if (result == nullptr) return false;
  m_selectedPath[0] = '\0';

  FileRequest request;
  request.owner = m_owner;
  request.save = save;
  request.filters = ParseFileMask(m_fileMask, sizeof m_fileMask);
  request.filterIndex = m_filterIndex;
  request.initialFolder = m_initialDir;
  request.fileName = m_selectedPath;
  request.fileMustExist = true;
  request.promptOverwrite = save;
  const std::optional<FileAnswer> answer = QbChooseFile(request);
  // A path that does not fit the selected path fails the dialog, as a too small file
  // buffer does.
  if (!answer || answer->path.empty() || answer->path.size() >= QB_MAX_PATH) return false;

  std::memcpy(m_selectedPath, answer->path.c_str(), answer->path.size() + 1);
  std::strcpy(result, m_selectedPath);
  m_filterIndex = answer->filterIndex;
  return true;
}

bool CQbDialogs::SelectColor(unsigned long& color) const {
  ColorRequest request;
  request.owner = m_owner;
  request.initial = static_cast<COLORREF>(color);
  request.customColors.fill(kWhite);
  const std::optional<COLORREF> chosen = QbChooseColor(request);
  if (!chosen) return false;
  color = *chosen;
  return true;
}
