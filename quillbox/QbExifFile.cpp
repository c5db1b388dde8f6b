#include "QbExifFile.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "exif/ExifReader.h"
#include "exif/ExifReport.h"

using quillbox::exif::CExifReader;
using quillbox::exif::CExifReport;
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

// The whole file of `length` bytes in a new buffer, or null with the reason in `error`. A
// file that does not start like a JPEG is refused before the rest of it is read, so a movie
// or any other large file costs two bytes, not its size in memory.
unsigned char* ReadJpeg(std::FILE* stream, int length, EExifError& error) {
  unsigned char start[2] = {};
  const size_t started = std::fread(start, 1, sizeof start, stream);
  if (started < sizeof start || start[0] != 0xFF || start[1] != 0xD8) {
    const bool complete = started == static_cast<size_t>(length) || started == sizeof start;
    error = complete ? exifErrorNotJpeg : exifErrorShortRead;
    return nullptr;
  }
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[length]());
  if (buffer == nullptr) {
    error = exifErrorOutOfMemory;
    return nullptr;
  }
  std::memcpy(buffer.get(), start, sizeof start);
  const size_t rest = std::fread(buffer.get() + sizeof start, 1, length - sizeof start, stream);
  if (sizeof start + rest != static_cast<size_t>(length)) {
    error = exifErrorShortRead;
    return nullptr;
  }
  return buffer.release();
}

}  // namespace

CQbExifFile::CQbExifFile()
    : m_bOpen(false),
      m_pBuffer(nullptr),
      m_szPath{},
      m_nFileLength(0),
      m_bLittleEndian(false),
      m_nErrorCode(0),
      m_nSegmentPos(0),
      m_nSegmentLength(0),
      m_nTiffBase(0) {}

CQbExifFile::CQbExifFile(const CQbExifFile& other) : CQbExifFile() { CopyFrom(other); }

CQbExifFile& CQbExifFile::operator=(const CQbExifFile& other) {
  if (this != &other) {
    Close();
    CopyFrom(other);
  }
  return *this;
}

CQbExifFile::~CQbExifFile() { delete[] m_pBuffer; }

void CQbExifFile::CopyFrom(const CQbExifFile& other) {
  unsigned char* buffer = nullptr;
  if (other.m_pBuffer != nullptr && other.m_nFileLength > 0) {
    buffer = new (std::nothrow) unsigned char[other.m_nFileLength];
    if (buffer == nullptr) {
      // The copy stays closed rather than sharing a buffer it could release twice.
      m_nErrorCode = exifErrorOutOfMemory;
      return;
    }
    std::memcpy(buffer, other.m_pBuffer, other.m_nFileLength);
  }
  m_bOpen = other.m_bOpen;
  m_pBuffer = buffer;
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
  if (file == nullptr) return false;
  const bool result = file->Open(path);
  if (result) file->Close();
  delete file;
  return result;
}

bool CQbExifFile::Open(const char* path) {
  if (!FileExists(path)) return false;
  Close();
  EExifError error = exifErrorNone;
  if (LoadFile(path, error) && FindLayout(error)) {
    m_bOpen = true;
    return true;
  }
  Close();
  m_nErrorCode = error;
  return false;
}

bool CQbExifFile::LoadFile(const char* path, EExifError& error) {
  auto fail = [&error](EExifError code) {
    error = code;
    return false;
  };
  const double size = RegularFileSize(path);
  // The length is a 32-bit number; a file it cannot express (2 GB and more) cannot be held.
  if (size > static_cast<double>(INT_MAX)) return fail(exifErrorFileTooLarge);
  const int length = TruncateToInt(size);
  if (length <= 0) return fail(exifErrorNoFileSize);
  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return fail(exifErrorUnreadable);
  m_pBuffer = ReadJpeg(stream, length, error);
  std::fclose(stream);
  if (m_pBuffer == nullptr) return false;
  m_nFileLength = length;
  std::strncpy(m_szPath, path, QB_MAX_PATH - 1);
  return true;
}

bool CQbExifFile::FindLayout(EExifError& error) {
  TiffLayout layout;
  error = CExifReader::FindLayout(m_pBuffer, m_nFileLength, layout);
  m_bLittleEndian = layout.littleEndian;
  m_nSegmentPos = layout.segmentPos;
  m_nSegmentLength = layout.segmentLength;
  m_nTiffBase = layout.tiffBase;
  return error == exifErrorNone;
}

void CQbExifFile::Close() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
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
  m_nErrorCode = exifErrorNone;
  return code;
}

CExifReader CQbExifFile::Reader() const {
  return CExifReader(m_pBuffer, m_nFileLength,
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
  const CExifReport report(reader, m_szPath, TruncateToInt(RegularFileSize(m_szPath)));
  const CExifReport::Outcome outcome = report.AppendTo(buffer, size);
  if (outcome == CExifReport::Outcome::kOutOfMemory) m_nErrorCode = exifErrorOutOfMemory;
  return outcome == CExifReport::Outcome::kContent;
}
