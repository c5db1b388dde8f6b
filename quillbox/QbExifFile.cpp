/*
 * Opens a JPEG file, checks its start and finds its EXIF layout, then answers tag lookups and
 * builds a text report through a CExifReader. Open runs FileExists, then LoadFile, which checks
 * the size and the first two bytes and hands the descriptor to a CJpegBytes, then FindLayout,
 * which stores the reader's TiffLayout in four fields. Each lookup builds a fresh reader from the
 * held bytes and those fields. Failures leave an EExifError in m_nErrorCode until GetErrorCode
 * reads it.
 */
#include "QbExifFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "exif/ExifReader.h"
#include "exif/ExifReport.h"
#include "exif/JpegBytes.h"
#include "fileio/UniqueFd.h"

using quillbox::exif::CExifReader;
using quillbox::exif::CExifReport;
using quillbox::exif::CJpegBytes;
using quillbox::exif::TiffLayout;
using quillbox::exif::TruncateToInt;

namespace {

// The size of a regular file, or -1: a folder or device has no size that contents fill.
double RegularFileSize(const char* path) {
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= QB_MAX_PATH) return -1;
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<double>(info.st_size);
}

// A file that does not start like a JPEG is refused after its first two bytes, so a movie
// or any other large file costs two bytes. `length` is the size the file system gave.
EExifError CheckStart(int fd, int length) {
  // pread at offset 0 reads the first bytes wherever the descriptor's position is, and a read
  // interrupted by a signal is retried.
  unsigned char start[2] = {};
  ssize_t started = 0;
  do {
    started = ::pread(fd, start, sizeof start, 0);
  } while (started < 0 && errno == EINTR);
  if (started == static_cast<ssize_t>(sizeof start) && start[0] == 0xFF && start[1] == 0xD8)
    return exifErrorNone;
  // A one-byte file gives started == length == 1 and counts as not a JPEG; a file reported as 500
  // bytes that yields only one byte gives exifErrorShortRead.
  const bool complete = started == static_cast<ssize_t>(sizeof start) || started == length;
  return complete ? exifErrorNotJpeg : exifErrorShortRead;
}

// Lookups on a closed object: no bytes at all.
const CJpegBytes& NoBytes() {
  // Reader falls back to this descriptor-less, zero-length object when m_pBytes is null, so
  // lookups on a closed object find nothing.
  static const CJpegBytes none(fileio::UniqueFd(), 0);
  return none;
}

}  // namespace

CQbExifFile::CQbExifFile()
    : m_bOpen(false),
      m_pBytes(nullptr),
      m_szPath{},
      m_nFileLength(0),
      m_bLittleEndian(false),
      m_nErrorCode(0),
      m_nSegmentPos(0),
      m_nSegmentLength(0),
      m_nTiffBase(0) {}

// Delegating to the default constructor first gives CopyFrom fully initialised fields to work on,
// and leaves the copy closed if copying the bytes fails.
CQbExifFile::CQbExifFile(const CQbExifFile& other) : CQbExifFile() { CopyFrom(other); }

CQbExifFile& CQbExifFile::operator=(const CQbExifFile& other) {
  if (this != &other) {
    Close();
    CopyFrom(other);
  }
  return *this;
}

CQbExifFile::~CQbExifFile() { delete m_pBytes; }

void CQbExifFile::CopyFrom(const CQbExifFile& other) {
  CJpegBytes* bytes = nullptr;
  if (other.m_pBytes != nullptr) {
    // The CJpegBytes copy is checked with IsValid before it is kept; on failure only the error
    // code changes.
    bytes = new (std::nothrow) CJpegBytes(*other.m_pBytes);
    if (bytes == nullptr || !bytes->IsValid()) {
      // The copy stays closed rather than sharing a file it could release twice.
      delete bytes;
      m_nErrorCode = exifErrorOutOfMemory;
      return;
    }
  }
  m_bOpen = other.m_bOpen;
  m_pBytes = bytes;
  std::memcpy(m_szPath, other.m_szPath, sizeof m_szPath);
  m_nFileLength = other.m_nFileLength;
  m_bLittleEndian = other.m_bLittleEndian;
  m_nErrorCode = other.m_nErrorCode;
  m_nSegmentPos = other.m_nSegmentPos;
  m_nSegmentLength = other.m_nSegmentLength;
  m_nTiffBase = other.m_nTiffBase;
}

bool CQbExifFile::IsExifFile(const char* path) {
  CQbExifFile* file = new (std::nothrow) CQbExifFile;
  // Open already closes on failure, so Close is needed only on success; deleting the object would
  // release the bytes either way.
  if (file == nullptr) return false;
  const bool result = file->Open(path);
  if (result) file->Close();
  delete file;
  return result;
}

bool CQbExifFile::Open(const char* path) {
  if (!FileExists(path)) return false;
  // Close must come before LoadFile, which assigns m_pBytes without releasing an earlier file.
  Close();
  EExifError error = exifErrorNone;
  if (LoadFile(path, error) && FindLayout(error)) {
    m_bOpen = true;
    return true;
  }
  // Close also clears m_nErrorCode, so the code is stored only after it.
  Close();
  m_nErrorCode = error;
  return false;
}

bool CQbExifFile::LoadFile(const char* path, EExifError& error) {
  auto fail = [&error](EExifError code) {
    error = code;
    return false;
  };
  // RegularFileSize gives -1 for folders, devices and paths it cannot stat.
  const double size = RegularFileSize(path);
  // The length is a 32-bit number; a file it cannot express (2 GB and more) cannot be held.
  if (size > static_cast<double>(INT_MAX)) return fail(exifErrorFileTooLarge);
  const int length = TruncateToInt(size);
  // The length must be positive; an empty file stops here with exifErrorNoFileSize.
  if (length <= 0) return fail(exifErrorNoFileSize);
  fileio::UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file.IsOpen()) return fail(exifErrorUnreadable);
  if (const EExifError start = CheckStart(file.Get(), length); start != exifErrorNone)
    return fail(start);
  // On success the descriptor moves into the CJpegBytes, which then owns it; on any earlier return
  // UniqueFd still holds it.
  m_pBytes = new (std::nothrow) CJpegBytes(std::move(file), length);
  if (m_pBytes == nullptr) return fail(exifErrorOutOfMemory);
  m_nFileLength = length;
  // The path was already checked to be shorter than QB_MAX_PATH, and Close zeroed the buffer, so
  // the last byte stays a terminator.
  std::strncpy(m_szPath, path, QB_MAX_PATH - 1);
  return true;
}

bool CQbExifFile::FindLayout(EExifError& error) {
  TiffLayout layout;
  // The layout fields are copied even when the search fails; Open then closes, which zeroes them
  // again.
  error = CExifReader::FindLayout(*m_pBytes, layout);
  m_bLittleEndian = layout.littleEndian;
  m_nSegmentPos = layout.segmentPos;
  m_nSegmentLength = layout.segmentLength;
  m_nTiffBase = layout.tiffBase;
  return error == exifErrorNone;
}

void CQbExifFile::Close() {
  delete m_pBytes;
  m_pBytes = nullptr;
  m_bOpen = false;
  std::memset(m_szPath, 0, sizeof m_szPath);
  m_nFileLength = 0;
  m_bLittleEndian = false;
  m_nErrorCode = exifErrorNone;
  m_nSegmentPos = 0;
  m_nSegmentLength = 0;
  m_nTiffBase = 0;
}

bool CQbExifFile::IsOpen() const { return m_bOpen; }

int CQbExifFile::GetErrorCode() {
  const int code = m_nErrorCode;
  // Reading the code clears it, so a second call right after the first returns 0.
  m_nErrorCode = exifErrorNone;
  return code;
}

CExifReader CQbExifFile::Reader() const {
  return CExifReader(m_pBytes != nullptr ? *m_pBytes : NoBytes(),
                     TiffLayout{m_bLittleEndian, m_nSegmentPos, m_nSegmentLength, m_nTiffBase});
}

bool CQbExifFile::GetValueDouble(int tag, double& value) const {
  return Reader().GetValueDouble(tag, value);
}

const char* CQbExifFile::GetValueString(int tag) const { return Reader().GetValueString(tag); }

bool CQbExifFile::FileExists(const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '\0' || std::strlen(path) >= QB_MAX_PATH) {
    m_nErrorCode = exifErrorBadPath;
    return false;
  }
  struct stat info;
  if (stat(path, &info) == 0) return true;
  m_nErrorCode = exifErrorFileMissing;
  return false;
}

bool CQbExifFile::GetExifInformation(char* buffer, int size) {
  if (!m_bOpen || buffer == nullptr || size < 1) return false;
  const CExifReader reader = Reader();
  // The file size given to the report is read from the file system again here, not taken from
  // m_nFileLength.
  const CExifReport report(reader, m_szPath, TruncateToInt(RegularFileSize(m_szPath)));
  const CExifReport::Outcome outcome = report.AppendTo(buffer, size);
  if (outcome == CExifReport::Outcome::kOutOfMemory) m_nErrorCode = exifErrorOutOfMemory;
  return outcome == CExifReport::Outcome::kContent;
}
