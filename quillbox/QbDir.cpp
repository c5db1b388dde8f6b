#include "QbDir.h"

#include "QbFilename.h"
#include "QbFolderEntries.h"
#include "QbPathQuery.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kSeparator = '/';

bool IsDotOrDotDot(const char* name) {
  return strcasecmp(name, ".") == 0 || strcasecmp(name, "..") == 0;
}

bool IsHidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

/// The subfolders of the current directory in enumeration order; false when it cannot be
/// enumerated.
bool ListSubfolders(std::vector<std::string>& subfolders) {
  subfolders.clear();
  std::vector<std::string> names;
  if (!QbReadFolderEntries(".", names)) return false;
  for (const std::string& name : names) {
    if (CQbDir::IsDirectory(name.c_str()) && !IsDotOrDotDot(name.c_str()) && !IsHidden(name))
      subfolders.push_back(name);
  }
  return true;
}

bool SamePath(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string WithSeparator(std::string path) {
  if (path.empty() || path.back() != kSeparator) path += kSeparator;
  return path;
}

/// Enters path; if that fails after all (the move can land elsewhere, for instance through
/// a symbolic link, whose target getcwd reports), makes sure the current directory is
/// `stay` again.
bool EnterOrStay(const std::string& path, const std::string& stay) {
  if (CQbDir::SetDirectory(path.c_str())) return true;
  if (!SamePath(CQbDir::GetDirectory(), stay)) CQbDir::SetDirectory(stay.c_str());
  return false;
}

/// Moves to a sibling of the current folder: goes up to the parent and lets `enter` choose
/// and enter one of the parent's subfolders. `enter` gets the parent (with its separator),
/// its subfolders and the starting folder, and returns true once a sibling is chosen.
/// Without a parent, a readable parent or a chosen sibling, returns false and goes back to
/// the starting folder.
template <typename EnterSibling>
bool MoveToSibling(EnterSibling enter) {
  const std::string start = CQbDir::GetDirectory();
  if (!CQbDir::Parent()) return false;
  const std::string parent = CQbDir::GetDirectory();
  std::vector<std::string> subfolders;
  if (ListSubfolders(subfolders) && enter(parent, subfolders, start)) return true;
  CQbDir::SetDirectory(start.c_str());
  return false;
}

}  // namespace

CQbDir::CQbDir() = default;
CQbDir::CQbDir(const CQbDir&) = default;
CQbDir& CQbDir::operator=(const CQbDir&) = default;
CQbDir::~CQbDir() = default;

bool CQbDir::IsDirectory(const char* path) { return QbPathIsFolder(path); }

bool CQbDir::DirectoryExists(const char* path) { return IsDirectory(path); }

const char* CQbDir::GetDirectory() {
  static char buffer[QB_MAX_PATH];
  std::memset(buffer, 0, sizeof buffer);
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    buffer[0] = '\0';
    return buffer;
  }
  const size_t length = std::strlen(buffer);
  // The separator must still fit in front of the terminator.
  if (buffer[length - 1] != kSeparator && length + 1 >= sizeof buffer)
    buffer[0] = '\0';
  else
    CQbFilename::IncludeTrailingBackslash(buffer);
  return buffer;
}

bool CQbDir::SetDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  if (length >= QB_MAX_PATH) return false;
  const bool dots = IsDotOrDotDot(path);
  std::string expected = path;
  if (!dots) {
    expected = WithSeparator(expected);
    if (expected.size() >= QB_MAX_PATH) return false;
  }
  if (chdir(path) != 0) return false;
  return dots || SamePath(expected, GetDirectory());
}

bool CQbDir::Parent() {
  // Only the root "/" has a one-character text; an empty text means no known place.
  if (std::strlen(GetDirectory()) <= 1) return false;
  return SetDirectory("..");
}

bool CQbDir::Child() {
  std::vector<std::string> subfolders;
  if (!ListSubfolders(subfolders)) return false;
  const std::string here = GetDirectory();
  for (const std::string& name : subfolders)
    if (SetDirectory((here + name).c_str())) return true;
  // A failed attempt may have moved (see EnterOrStay); the search leaves nothing moved.
  if (!SamePath(GetDirectory(), here)) SetDirectory(here.c_str());
  return false;
}

bool CQbDir::First() { return Parent() && Child(); }

bool CQbDir::Last() {
  return MoveToSibling([](const std::string& parent, const std::vector<std::string>& subfolders,
                          const std::string&) {
    if (subfolders.empty()) return false;
    const std::string last = parent + subfolders.back();
    if (!IsDirectory(last.c_str())) return false;
    EnterOrStay(last, parent);
    return true;
  });
}

bool CQbDir::Next() {
  return MoveToSibling([](const std::string& parent, const std::vector<std::string>& subfolders,
                          const std::string& start) {
    for (size_t i = 0; i < subfolders.size(); ++i) {
      if (!SamePath(WithSeparator(parent + subfolders[i]), start)) continue;
      return i + 1 < subfolders.size() && SetDirectory((parent + subfolders[i + 1]).c_str());
    }
    return false;
  });
}

bool CQbDir::Previous() {
  return MoveToSibling([](const std::string& parent, const std::vector<std::string>& subfolders,
                          const std::string& start) {
    std::string previous;
    for (const std::string& name : subfolders) {
      const std::string path = parent + name;
      if (SamePath(WithSeparator(path), start) && !previous.empty()) {
        EnterOrStay(previous, parent);
        return true;
      }
      previous = path;
    }
    return false;
  });
}

int CQbDir::GetSubDirectories() {
  std::vector<std::string> subfolders;
  if (!ListSubfolders(subfolders)) return 0;
  return static_cast<int>(subfolders.size());
}

bool CQbDir::CreateDirectoryA(const char* path) {
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= QB_MAX_PATH) return false;
  return mkdir(path, 0777) == 0;
}
