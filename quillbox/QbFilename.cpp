/*
 * Takes a path apart into drive, directory, title and extension, then reads parts out or rebuilds
 * the path with one part replaced. Each public operation calls Split, checks the parts it uses
 * against the 255-character limit, and builds a std::string. Store copies that string into the
 * operation's own static buffer only when it fits. Any refusal, whether from Split, a part check
 * or Store, returns the buffer as it stood, so the caller gets the previous result of that same
 * operation.
 */
#include "QbFilename.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {
constexpr char kSeparator = '/';
// Each part of a path is held in a field of 256 bytes.
constexpr size_t kMaxPart = 255;
// Buffer size for results that are a single part (title or extension): 255 characters plus the
// terminator.
constexpr size_t kPartBufferSize = 256;
constexpr size_t kPathBufferSize = QB_MAX_PATH;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool EndsWithSeparator(std::string_view text) { return !text.empty() && IsSeparator(text.back()); }

struct PathParts {
  std::string_view drive;
  std::string_view directory;
  std::string_view title;
  std::string_view extension;
};

/// Takes a path of 1 to 259 characters apart; nothing for any other text.
std::optional<PathParts> Split(const char* path) {
  if (path == nullptr || path[0] == '\0') return std::nullopt;
  // strnlen stops at kPathBufferSize, so an unterminated or very long text is never scanned past
  // that; a length equal to the limit means the path is too long.
  const size_t length = strnlen(path, kPathBufferSize);
  if (length >= kPathBufferSize) return std::nullopt;
  std::string_view rest(path, length);
  PathParts parts;
  // Only the second character decides: "a:x" has drive "a:", while ":a" has none.
  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  // Both separators count here, so with "C:\a/b.c" the directory is "\a/" and the name is "b.c".
  const size_t lastSeparator = rest.find_last_of("/\\");
  if (lastSeparator != std::string_view::npos) {
    parts.directory = rest.substr(0, lastSeparator + 1);
    rest.remove_prefix(lastSeparator + 1);
  }
  const size_t dot = rest.rfind('.');
  // When there is no dot, rfind gives npos and substr takes the whole rest as the title. ".cfg"
  // gives an empty title and extension ".cfg".
  parts.title = rest.substr(0, dot);
  if (dot != std::string_view::npos) parts.extension = rest.substr(dot);
  return parts;
}

bool FitsPart(std::string_view part) { return part.size() <= kMaxPart; }

bool IsGiven(const char* text) { return text != nullptr && text[0] != '\0'; }

/// Writes result into buffer when it fits with its terminator; otherwise the buffer keeps the
/// previous result. A path is refused rather than cut, so a caller never gets a wrong path.
const char* Store(char* buffer, size_t size, const std::string& result) {
  // Refuses when the result needs size bytes or more with its terminator; for a part buffer of 256
  // that means a 256-character result is declined.
  if (result.size() < size) std::memcpy(buffer, result.c_str(), result.size() + 1);
  return buffer;
}

void AppendSeparatorIfMissing(std::string& text) {
  if (!text.empty() && !EndsWithSeparator(text)) text += kSeparator;
}

/// Puts the four parts together again.
std::string Join(std::string_view drive, std::string_view directory, std::string_view title,
                 std::string_view extension) {
  std::string result;
  if (!drive.empty()) {
    // The drive always comes from Split as a letter plus ':', so this writes it back unchanged.
    result += drive[0];
    result += ':';
  }
  result += directory;
  if (!directory.empty() && !EndsWithSeparator(directory)) result += kSeparator;
  result += title;
  // Lets callers pass "txt" or ".txt": both give "b.txt". Extensions taken from Split already
  // start with '.'.
  if (!extension.empty() && extension[0] != '.') result += '.';
  result += extension;
  return result;
}
}  // namespace

CQbFilename::CQbFilename() = default;
CQbFilename::CQbFilename(const CQbFilename&) = default;
CQbFilename& CQbFilename::operator=(const CQbFilename&) = default;
CQbFilename::~CQbFilename() = default;

const char* CQbFilename::GetFileDirectory(const char* path) {
  static char buffer[kPathBufferSize];
  const std::optional<PathParts> parts = Split(path);
  // Example: "/a/b.jpg" splits into directory "/a/", title "b" and extension ".jpg". The result is
  // "/a/". A path with only a drive, such as "C:", gains a separator and becomes "C:/".
  if (!parts || !FitsPart(parts->directory)) return buffer;
  std::string result(parts->drive);
  result += parts->directory;
  AppendSeparatorIfMissing(result);
  return Store(buffer, sizeof buffer, result);
}

const char* CQbFilename::GetFileExtension(const char* path) {
  static char buffer[kPartBufferSize];
  const std::optional<PathParts> parts = Split(path);
  if (!parts || !FitsPart(parts->extension)) return buffer;
  return Store(buffer, sizeof buffer, std::string(parts->extension));
}

const char* CQbFilename::GetFileName(const char* path) {
  static char buffer[kPathBufferSize];
  const std::optional<PathParts> parts = Split(path);
  if (!parts || !FitsPart(parts->title) || !FitsPart(parts->extension)) return buffer;
  std::string result(parts->title);
  result += parts->extension;
  return Store(buffer, sizeof buffer, result);
}

const char* CQbFilename::GetFileTitle(const char* path) {
  static char buffer[kPartBufferSize];
  const std::optional<PathParts> parts = Split(path);
  if (!parts || !FitsPart(parts->title)) return buffer;
  return Store(buffer, sizeof buffer, std::string(parts->title));
}

const char* CQbFilename::SetFileDirectory(const char* path, const char* directory) {
  static char buffer[kPathBufferSize];
  const std::optional<PathParts> parts = Split(path);
  // Only title and extension are kept, so the length of directory itself is checked only by Store,
  // through the size of the whole result.
  if (!parts || !IsGiven(directory) || !FitsPart(parts->title) || !FitsPart(parts->extension))
    return buffer;
  std::string result(directory);
  AppendSeparatorIfMissing(result);
  result += parts->title;
  result += parts->extension;
  return Store(buffer, sizeof buffer, result);
}

const char* CQbFilename::SetFileExtension(const char* path, const char* extension) {
  static char buffer[kPathBufferSize];
  const std::optional<PathParts> parts = Split(path);
  if (!parts || !IsGiven(extension) || !FitsPart(parts->directory) || !FitsPart(parts->title))
    return buffer;
  return Store(buffer, sizeof buffer,
               Join(parts->drive, parts->directory, parts->title, extension));
}

const char* CQbFilename::SetFileName(const char* path, const char* name) {
  static char buffer[kPathBufferSize];
  const std::optional<PathParts> parts = Split(path);
  // name is not measured on its own; a result that is too long is refused by Store.
  if (!parts || !IsGiven(name) || !FitsPart(parts->directory)) return buffer;
  std::string result(parts->drive);
  result += parts->directory;
  AppendSeparatorIfMissing(result);
  result += name;
  return Store(buffer, sizeof buffer, result);
}

const char* CQbFilename::SetFileTitle(const char* path, const char* title) {
  static char buffer[kPathBufferSize];
  const std::optional<PathParts> parts = Split(path);
  if (!parts || !IsGiven(title) || !FitsPart(parts->directory) || !FitsPart(parts->extension))
    return buffer;
  return Store(buffer, sizeof buffer,
               Join(parts->drive, parts->directory, title, parts->extension));
}

const char* CQbFilename::GetLongPath(const char* path) {
  static char buffer[kPathBufferSize];
  // Without short names every path is already in its long form.
  return Store(buffer, sizeof buffer, path != nullptr ? std::string(path) : std::string());
}

bool CQbFilename::IncludeTrailingBackslash(char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  // Only '/' is tested here, not '\', so a path ending in '\' still gets a '/' appended.
  if (path[length - 1] != kSeparator) {
    path[length] = kSeparator;
    path[length + 1] = '\0';
  }
  return true;
}

bool CQbFilename::ExcludeTrailingBackslash(char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const size_t length = std::strlen(path);
  // At most one separator is removed: "a//" becomes "a/".
  if (path[length - 1] == kSeparator) path[length - 1] = '\0';
  return true;
}
