/*
 * Wraps POSIX file calls for the library: a CQbFile object holds one descriptor opened for reading
 * and appending, lifting a file's read-only mode while it is open and restoring it on Close. The
 * static helpers check, create, delete, rename and change the mode of paths, each refusing paths
 * that QbIsValidPath rejects. GetFileContent returns its text from one process-wide CQbString
 * shared by every call.
 */
#include "QbFile.h"

#include "QbPathQuery.h"
#include "QbString.h"
#include "fileio/MoveWithoutReplacing.h"
#include "fileio/WriteAll.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {
constexpr size_t kWriteBufferSize = 65536;
// A file counts as read-only when none of the owner, group or other write bits is set.
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr char kPathListSeparator = ':';
constexpr char kSeparator = '/';

bool StatPath(const char* path, struct stat& info) {
  return QbIsValidPath(path) && stat(path, &info) == 0;
}

CQbString& FileContent() {
  static CQbString content;
  return content;
}
}  // namespace

CQbFile::CQbFile() : m_descriptor(-1), m_restoreReadOnly(false), m_path{} {}

CQbFile::CQbFile(const char* path) : CQbFile() { Open(path); }

// The copy gets no descriptor: two objects closing one descriptor would close it twice.
CQbFile::CQbFile(const CQbFile&) : CQbFile() {}

CQbFile& CQbFile::operator=(const CQbFile& other) {
  // Assignment copies nothing from other: this object only closes its own file, like the
  // descriptor-less copy.
  if (this != &other) Close();
  return *this;
}

CQbFile::~CQbFile() { Close(); }

bool CQbFile::Open(const char* path) {
  if (!QbIsValidPath(path)) return false;
  Close();
  std::strcpy(m_path, path);
  m_restoreReadOnly = false;
  // Opening for writing needs a write bit, so a read-only file is made writable first and
  // m_restoreReadOnly records that Close must undo it.
  if (FileExists(m_path) && IsFileReadOnly(m_path)) m_restoreReadOnly = SetReadOnly(m_path, false);
  // O_APPEND sends every Write to the end of the file; O_CREAT creates a missing file with mode
  // 0666 less the umask.
  m_descriptor = open(m_path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (m_descriptor != -1) return true;
  // The file stays as the caller left it when it cannot be opened.
  if (m_restoreReadOnly) SetReadOnly(m_path, true);
  m_restoreReadOnly = false;
  m_path[0] = '\0';
  return false;
}

bool CQbFile::Close() {
  if (m_descriptor == -1) return false;
  // The read-only mode is restored before the descriptor is closed, while m_path still names the
  // file.
  if (m_restoreReadOnly) SetReadOnly(m_path, true);
  close(m_descriptor);
  m_descriptor = -1;
  m_path[0] = '\0';
  return true;
}

bool CQbFile::Clear() {
  if (m_descriptor == -1) return false;
  char path[QB_MAX_PATH];
  // The path is copied first because Close empties m_path; Close leaves m_restoreReadOnly as it
  // was, so the file is recreated read-only when it was read-only, and Open then lifts that again.
  std::strcpy(path, m_path);
  Close();
  return Delete(path) && Create(path, m_restoreReadOnly) && Open(path);
}

bool CQbFile::Flush() {
  if (m_descriptor == -1) return false;
  return fsync(m_descriptor) == 0;
}

bool CQbFile::Write(const char* format, ...) const {
  if (m_descriptor == -1) return false;
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kWriteBufferSize]);
  if (!buffer) return false;
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer.get(), kWriteBufferSize, format, args);
  va_end(args);
  // Output of 65536 characters or more is refused whole, nothing written, rather than cut.
  if (length < 0 || static_cast<size_t>(length) >= kWriteBufferSize) return false;
  return fileio::WriteAll(m_descriptor, buffer.get(), static_cast<size_t>(length));
}

bool CQbFile::Create(const char* path, bool readOnly) {
  if (!QbIsValidPath(path)) return false;
  // Checked by mode rather than by opening, because an administrator may write anyway.
  if (IsFileReadOnly(path)) return false;
  // readOnly gives 0444 before the umask; an existing writable file is truncated to empty.
  const mode_t mode = readOnly ? (0666 & ~kWriteBits) : 0666;
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor == -1) return false;
  close(descriptor);
  return true;
}

bool CQbFile::Delete(const char* path) {
  if (!QbIsValidPath(path)) return false;
  // The file is made writable first, so a read-only file can be removed too.
  SetReadOnly(path, false);
  return unlink(path) == 0;
}

bool CQbFile::Rename(const char* path, const char* newPath) {
  if (!QbIsValidPath(path) || !QbIsValidPath(newPath)) return false;
  return fileio::MoveWithoutReplacing(path, newPath);
}

bool CQbFile::FileExists(const char* path) { return QbPathExists(path); }

bool CQbFile::IsFilePresent(const char* path) { return FileExists(path); }

bool CQbFile::IsDirectory(const char* path) { return QbPathIsFolder(path); }

bool CQbFile::IsFileReadOnly(const char* path) {
  struct stat info {};
  return StatPath(path, info) && (info.st_mode & kWriteBits) == 0;
}

bool CQbFile::SetReadOnly(const char* path, bool readOnly) {
  struct stat info {};
  if (!StatPath(path, info)) return false;
  // The permission bits, setuid, setgid and sticky included, are kept; only write bits change. For
  // example, 0664 made read-only becomes 0444, while 0444 made writable becomes 0644.
  mode_t mode = info.st_mode & 07777;
  if (readOnly)
    mode &= ~kWriteBits;
  else if ((mode & kWriteBits) == 0)
    mode |= S_IWUSR;  // writable for its owner only, never for everyone
  return chmod(path, mode) == 0;
}

double CQbFile::GetFileSize(const char* path) {
  struct stat info {};
  if (!StatPath(path, info)) return -1;
  return static_cast<double>(info.st_size);
}

const char* CQbFile::GetFileDriveLetter(const char*) {
  static char letter[2];
  // Always the empty text, in a buffer shared by every call.
  letter[0] = '\0';
  return letter;
}

const char* CQbFile::GetFileContent(const char* path) {
  CQbString& content = FileContent();
  if (!FileExists(path)) return content.c_str();
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor == -1) return content.c_str();
  const double size = GetFileSize(path);
  // An empty file read successfully has the empty text as its content.
  char probe = '\0';
  // A size of 0 is confirmed with a one-byte read returning end of file before the content is
  // emptied.
  if (size == 0 && read(descriptor, &probe, 1) == 0) content.Empty();
  // A size that does not fit the string's length is treated like a failed read.
  if (size >= 1 && size < INT_MAX) {
    const size_t bytes = static_cast<size_t>(size);
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes + 1]);
    // One read call must return every byte; otherwise the shared content is not replaced and keeps
    // its previous text.
    if (buffer && read(descriptor, buffer.get(), bytes) == static_cast<ssize_t>(bytes)) {
      buffer[bytes] = '\0';
      content = buffer.get();
    }
  }
  close(descriptor);
  return content.c_str();
}

bool CQbFile::IsFileInPath(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const char* variable = std::getenv("PATH");
  if (variable == nullptr) return false;
  const std::string list(variable);
  const size_t nameLength = std::strlen(name);
  bool found = false;
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(kPathListSeparator, start);
    std::string element = list.substr(start, end == std::string::npos ? end : end - start);
    // Elements of zero or one character are passed over. With PATH "/usr/bin:/bin" and name "ls",
    // "/usr/bin/ls" and "/bin/ls" are tested.
    if (element.size() > 1 && element.size() < QB_MAX_PATH) {
      if (element.back() != kSeparator) element += kSeparator;
      // The search goes on after a match, so every element is tested.
      if (element.size() + nameLength < QB_MAX_PATH && FileExists((element + name).c_str()))
        found = true;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return found;
}
