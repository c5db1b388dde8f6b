#include "QbExifFile.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Result buffers shared by every object, one per operation that returns text.
constexpr int kTextValueSize = 1024;
constexpr int kEntryTextSize = 1024;
constexpr int kMakerNoteTextSize = 256;
char g_textValue[kTextValueSize];
char g_entryText[kEntryTextSize];
char g_makerNoteText[kMakerNoteTextSize];

// One report line: the longest is a 1023-character text value plus its label, or a file
// name of two 255-character parts; numbers are at most a few dozen characters.
constexpr int kScratchSize = 2048;

constexpr int kTagMake = 271;
constexpr int kTagModel = 272;
constexpr int kTagExifPointer = 34665;
constexpr int kTagExposureTime = 33434;
constexpr int kTagFNumber = 33437;
constexpr int kTagIsoSpeed = 34855;
constexpr int kTagExifVersion = 36864;
constexpr int kTagDateTimeOriginal = 36867;
constexpr int kTagShutterSpeedValue = 37377;
constexpr int kTagApertureValue = 37378;
constexpr int kTagFocalLength = 37386;
constexpr int kTagMakerNote = 37500;
constexpr int kTagPixelXDimension = 40962;
constexpr int kTagPixelYDimension = 40963;

constexpr int kTypeAscii = 2;
constexpr int kTypeShort = 3;
constexpr int kTypeLong = 4;
constexpr int kTypeRational = 5;
constexpr int kTypeUndefined = 7;
constexpr int kTypeSRational = 10;

constexpr int kCanonCameraSettings = 1;
constexpr int kCanonFirmware = 7;
constexpr int kCanonOwnerName = 9;

// Truncates toward zero; values beyond the int range saturate and NaN gives 0, so no value
// read from a file can make the conversion undefined.
int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT_MAX;
  if (value <= -2147483648.0) return INT_MIN;
  return static_cast<int>(value);
}

bool StartsWithCanon(const char* text) {
  static const char kCanon[] = "canon";
  for (int i = 0; i < 5; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kCanon[i]) return false;
  }
  return true;
}

// The file name with extension of a path: what follows the drive ("X:") and the last '\' or
// '/', its title and its extension each cut to 255 characters.
std::string FileNameOf(const char* path) {
  const char* rest = path;
  if (rest[0] != '\0' && rest[1] == ':') rest += 2;
  for (const char* p = rest; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') rest = p + 1;
  const char* dot = std::strrchr(rest, '.');
  std::string title = dot != nullptr ? std::string(rest, dot) : std::string(rest);
  std::string extension = dot != nullptr ? std::string(dot) : std::string();
  if (title.size() > 255) title.resize(255);
  if (extension.size() > 255) extension.resize(255);
  return title + extension;
}

const char* LookUp(int value, const int* keys, const char* const* texts, int count) {
  for (int i = 0; i < count; ++i)
    if (keys[i] == value) return texts[i];
  return "";
}

template <int N>
const char* LookUp(int value, const int (&keys)[N], const char* const (&texts)[N]) {
  return LookUp(value, keys, texts, N);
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
      m_nErrorCode = 3;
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

  auto fail = [this](int code) {
    Close();
    m_nErrorCode = code;
    return false;
  };

  const double size = GetFileSize(path);
  // The length is a 32-bit number; a file it cannot express (2 GB and more) cannot be held.
  if (size > static_cast<double>(INT_MAX)) return fail(kErrorFileTooLarge);
  const int length = TruncateToInt(size);
  if (length <= 0) return fail(4);

  std::FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return fail(0);
  // A file that does not start like a JPEG is refused before the rest of it is read, so a
  // movie or any other large file costs two bytes, not its size in memory.
  unsigned char start[2] = {};
  const size_t started = std::fread(start, 1, sizeof start, stream);
  if (started < sizeof start || start[0] != 0xFF || start[1] != 0xD8) {
    std::fclose(stream);
    return fail(started == static_cast<size_t>(length) || started == sizeof start ? 5 : 8);
  }

  m_pBuffer = new (std::nothrow) unsigned char[length]();
  if (m_pBuffer == nullptr) {
    std::fclose(stream);
    return fail(3);
  }
  m_nFileLength = length;
  std::memcpy(m_pBuffer, start, sizeof start);
  const size_t read =
      sizeof start + std::fread(m_pBuffer + sizeof start, 1, length - sizeof start, stream);
  std::fclose(stream);
  if (read != static_cast<size_t>(length)) return fail(8);

  std::strncpy(m_szPath, path, QB_MAX_PATH - 1);

  m_bLittleEndian = false;

  const int app1 = FindMarker(0xFFE1, 0);
  if (app1 < 0) return fail(6);
  m_nSegmentPos = app1 + 2;
  const long long identifier = static_cast<long long>(m_nSegmentPos) + 2;
  if (identifier + 4 > m_nFileLength || std::memcmp(m_pBuffer + identifier, "Exif", 4) != 0)
    return fail(6);

  m_nSegmentLength = Read(m_nSegmentPos, 2);

  const long long byteOrder = static_cast<long long>(m_nSegmentPos) + 8;
  if (byteOrder >= m_nFileLength) return fail(7);
  if (m_pBuffer[byteOrder] == 'I')
    m_bLittleEndian = true;
  else if (m_pBuffer[byteOrder] == 'M')
    m_bLittleEndian = false;
  else
    return fail(7);
  m_nTiffBase = static_cast<int>(byteOrder);

  double exifPointer = 0;
  if (!GetValueDouble(kTagExifPointer, exifPointer)) return fail(7);

  m_bOpen = true;
  return true;
}

void CQbExifFile::Close() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_bOpen = false;
  std::memset(m_szPath, 0, sizeof m_szPath);
  m_nFileLength = 0;
  m_bLittleEndian = false;
  m_nErrorCode = 0;
  m_nSegmentPos = 0;
  m_nSegmentLength = 0;
  m_nTiffBase = 0;
}

bool CQbExifFile::IsOpen() const { return m_bOpen; }

int CQbExifFile::GetErrorCode() {
  const int code = m_nErrorCode;
  m_nErrorCode = 0;
  return code;
}

int CQbExifFile::Read(int position, int byteCount) const {
  if (position < 0 || byteCount <= 0) return 0;
  // The last byte of the buffer is never read.
  if (static_cast<long long>(position) + byteCount >= m_nFileLength) return 0;
  unsigned int sum = 0;
  if (m_bLittleEndian) {
    for (int i = byteCount - 1; i >= 0; --i) sum = (sum << 8) | m_pBuffer[position + i];
  } else {
    for (int i = 0; i < byteCount; ++i) sum = (sum << 8) | m_pBuffer[position + i];
  }
  return static_cast<int>(sum);
}

bool CQbExifFile::ReadInside(long long position, int byteCount, int& value) const {
  if (position < 0 || byteCount <= 0 || position + byteCount >= m_nFileLength) return false;
  value = Read(static_cast<int>(position), byteCount);
  return true;
}

int CQbExifFile::FindMarker(int value, int start) const {
  if (m_nFileLength <= 0 || start < 0 || start >= m_nFileLength - 1) return -1;
  const unsigned char low = static_cast<unsigned char>(value & 0xFF);
  const unsigned char high = static_cast<unsigned char>((value >> 8) & 0xFF);
  const unsigned char first = m_bLittleEndian ? low : high;
  const unsigned char second = m_bLittleEndian ? high : low;
  const unsigned char* const last = m_pBuffer + m_nFileLength - 1;
  for (const unsigned char* p = m_pBuffer + start; p < last; ++p) {
    p = static_cast<const unsigned char*>(std::memchr(p, first, static_cast<size_t>(last - p)));
    if (p == nullptr) return -1;
    if (p[1] == second) return static_cast<int>(p - m_pBuffer);
  }
  return -1;
}

bool CQbExifFile::InSegment(long long position) const {
  return position >= m_nSegmentPos &&
         position < static_cast<long long>(m_nSegmentPos) + m_nSegmentLength;
}

int CQbExifFile::FindEntry(int tag) const {
  const int entry = FindMarker(tag, m_nTiffBase);
  return InSegment(entry) ? entry : -1;
}

bool CQbExifFile::GetValueDouble(int tag, double& value) const {
  const int entry = FindEntry(tag);
  if (entry < 0) return false;
  int type = 0, count = 0, field = 0;
  if (!ReadInside(entry + 2LL, 2, type) || !ReadInside(entry + 4LL, 4, count)) return false;
  const long long count64 = count;
  int number = 0;
  // An inline SHORT needs only its first two value bytes; everything else the whole field.
  if (type == kTypeShort && count64 * 2 <= 4) {
    if (!ReadInside(entry + 8LL, 2, number)) return false;
    value = number;
    return true;
  }
  if (!ReadInside(entry + 8LL, 4, field)) return false;
  const long long at = static_cast<long long>(m_nTiffBase) + field;
  switch (type) {
    case kTypeShort:
      if (!ReadInside(at, 2, number)) return false;
      value = number;
      return true;
    case kTypeLong:
      if (count64 * 4 <= 4) {
        value = field;
        return true;
      }
      if (!ReadInside(at, 4, number)) return false;
      value = number;
      return true;
    case kTypeRational:
    case kTypeSRational: {
      if (count64 * 8 <= 4) {
        value = field;
        return true;
      }
      int numerator = 0, denominator = 0;
      if (!ReadInside(at, 4, numerator) || !ReadInside(at + 4, 4, denominator)) return false;
      // A zero denominator gives an infinite or NaN quotient, as floating point defines it.
      value = static_cast<double>(numerator) / static_cast<double>(denominator);
      return true;
    }
    case kTypeUndefined:
      if (count <= 4) {
        value = field;
        return true;
      }
      if (!ReadInside(at, 4, number)) return false;
      value = number;
      return true;
    default:
      return false;
  }
}

const char* CQbExifFile::GetValueStringAtPos(int position) const {
  std::memset(g_entryText, 0, sizeof g_entryText);
  if (!InSegment(position)) return g_entryText;
  int type = 0, count = 0, field = 0;
  if (!ReadInside(position + 2LL, 2, type) || (type != kTypeAscii && type != kTypeUndefined))
    return g_entryText;
  if (!ReadInside(position + 4LL, 4, count) || !ReadInside(position + 8LL, 4, field))
    return g_entryText;
  long long from = position + 8LL;
  long long length = count < 0 ? 0 : count;
  if (count > 4) from = static_cast<long long>(m_nTiffBase) + field;
  if (from < 0 || from + length > m_nFileLength) return g_entryText;
  if (length > kEntryTextSize - 1) length = kEntryTextSize - 1;
  std::memcpy(g_entryText, m_pBuffer + from, static_cast<size_t>(length));
  return g_entryText;
}

const char* CQbExifFile::GetValueString(int tag) const {
  std::memset(g_textValue, 0, sizeof g_textValue);
  const int entry = FindEntry(tag);
  if (entry >= 0) std::strncpy(g_textValue, GetValueStringAtPos(entry), kTextValueSize - 1);
  return g_textValue;
}

bool CQbExifFile::FileExists(const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '\0' || std::strlen(path) >= QB_MAX_PATH) {
    m_nErrorCode = 2;
    return false;
  }
  struct stat info;
  if (stat(path, &info) == 0) return true;
  m_nErrorCode = 1;
  return false;
}

double CQbExifFile::GetFileSize(const char* path) {
  if (path == nullptr || path[0] == '\0' || std::strlen(path) >= QB_MAX_PATH) return -1;
  struct stat info;
  // Only a regular file has a size that its contents fill; a folder or device has none.
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<double>(info.st_size);
}

const char* CQbExifFile::GetMakerNoteCanon(EMakerNoteTag which) const {
  std::memset(g_makerNoteText, 0, sizeof g_makerNoteText);
  const int entry = FindEntry(kTagMakerNote);
  int length = 0, offset = 0;
  if (entry < 0 || !ReadInside(entry + 4LL, 4, length) || !ReadInside(entry + 8LL, 4, offset))
    return g_makerNoteText;
  const long long start = static_cast<long long>(m_nTiffBase) + offset;
  const long long end = start + length;
  auto inNote = [&](long long p) { return p >= start && p < end; };
  // Maker-note tags are found by the same two-byte search as EXIF tags, from its start.
  auto findInNote = [&](int tag) {
    if (start < 0 || start > INT_MAX) return -1;
    const int found = FindMarker(tag, static_cast<int>(start));
    return inNote(found) ? found : -1;
  };

  const char* text = "";
  char focalRange[kMakerNoteTextSize];
  if (which >= mntMacroMode && which <= mntIsoSpeed) {
    const int settings = findInNote(kCanonCameraSettings);
    int type = 0, arrayOffset = 0;
    if (settings < 0 || !ReadInside(settings + 2LL, 2, type) || type != kTypeShort ||
        !ReadInside(settings + 8LL, 4, arrayOffset))
      return g_makerNoteText;
    const long long array = static_cast<long long>(m_nTiffBase) + arrayOffset;
    if (!inNote(array)) return g_makerNoteText;
    auto element = [&](int index, int& value) { return ReadInside(array + 2LL * index, 2, value); };

    int value = 0;
    switch (which) {
      case mntMacroMode:
        if (element(1, value)) text = LookUp(value, {1, 2}, {"Yes", "No"});
        break;
      case mntFocusType:
        if (element(18, value))
          text = LookUp(value, {0, 1, 3, 8}, {"Manual", "Auto", "Close-up", "Locked"});
        break;
      case mntFocusMode:
        if (element(7, value))
          text = LookUp(value, {0, 1, 2, 3, 4, 5, 6},
                        {"One-shot", "AI Servo", "AI Focus", "AF", "Single", "Continuous", "MF"});
        break;
      case mntFocalRange: {
        int longest = 0, shortest = 0, units = 0;
        // Focal units of 0 would divide by zero; no focal range is known then.
        if (element(23, longest) && element(24, shortest) && element(25, units) && units != 0) {
          std::snprintf(focalRange, sizeof focalRange, "%.1f - %.1f mm",
                        static_cast<double>(shortest) / units,
                        static_cast<double>(longest) / units);
          text = focalRange;
        }
        break;
      }
      case mntFlashMode:
        if (element(4, value))
          text = LookUp(value, {0, 1, 2, 3, 4, 5, 6, 16},
                        {"Flash not fired", "Auto", "On", "Red-eye reduction", "Slow synchro",
                         "Auto + red-eye reduction", "On + red-eye reduction", "External flash"});
        break;
      case mntFlashFired:
        if (element(28, value)) text = LookUp(value, {0, 1}, {"No", "Yes"});
        break;
      case mntIsoSpeed:
        if (element(16, value))
          text = LookUp(value, {15, 16, 17, 18, 19}, {"Auto", "50", "100", "200", "400"});
        break;
      default:
        break;
    }
  } else if (which == mntFirmware || which == mntOwnerName) {
    const int tag = findInNote(which == mntFirmware ? kCanonFirmware : kCanonOwnerName);
    int type = 0;
    if (tag >= 0 && ReadInside(tag + 2LL, 2, type) && type == kTypeAscii)
      text = GetValueStringAtPos(tag);
  }
  const size_t textLength = strnlen(text, kMakerNoteTextSize - 1);
  std::memcpy(g_makerNoteText, text, textLength);
  g_makerNoteText[textLength] = '\0';
  return g_makerNoteText;
}

bool CQbExifFile::GetExifInformation(char* buffer, int size) {
  if (!m_bOpen || buffer == nullptr || size < 1) return false;
  char* line = new (std::nothrow) char[kScratchSize];
  if (line == nullptr) {
    m_nErrorCode = 3;
    return false;
  }

  bool content = false;
  size_t used = strnlen(buffer, static_cast<size_t>(size));
  auto format = [line](const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, kScratchSize, pattern, args);
    va_end(args);
  };
  // Appends the formatted line when it fits with the terminator; later lines are still tried.
  auto append = [&](bool isContent) {
    const size_t length = std::strlen(line);
    if (used + length >= static_cast<size_t>(size)) return false;
    std::memcpy(buffer + used, line, length + 1);
    used += length;
    if (isContent) content = true;
    return true;
  };
  auto appendText = [&](const char* pattern, const char* text) {
    if (text[0] == '\0') return false;
    format(pattern, text);
    return append(true);
  };

  format("[Camera]\r\n");
  append(false);

  const char* make = GetValueString(kTagMake);
  const bool canon = appendText("  Manufacturer:\t\t%s\r\n", make) && StartsWithCanon(make);
  appendText("  Model:\t\t\t%s\r\n", GetValueString(kTagModel));

  const char* version = GetValueString(kTagExifVersion);
  int digits = 0;
  for (int i = 0; i < 4 && version[i] >= '0' && version[i] <= '9'; ++i)
    digits = digits * 10 + (version[i] - '0');
  const double exifVersion = digits * 0.01;
  if (exifVersion > 0) {
    if (exifVersion == 2.0)
      format("  Exif support:\t\tVersion 2.0 (November 1997)\r\n");
    else if (exifVersion == 2.1)
      format("  Exif support:\t\tVersion 2.1 (June 1998)\r\n");
    else if (exifVersion == 2.2)
      format("  Exif support:\t\tVersion 2.2 (April 2002)\r\n");
    else
      format("  Exif support:\t\tVersion %.2f\r\n", exifVersion);
    append(true);
  }

  if (canon) {
    appendText("  Firmware:\t\t%s\r\n", GetMakerNoteCanon(mntFirmware));
    appendText("  Owner name:\t\t%s\r\n", GetMakerNoteCanon(mntOwnerName));
  }

  format("\r\n[File]\r\n");
  append(false);

  const std::string name = FileNameOf(m_szPath);
  if (!name.empty()) {
    format("  Name:\t\t\t%s\r\n", name.c_str());
    append(false);
  }

  appendText("  Date/Time image taken:\t%s\r\n", GetValueString(kTagDateTimeOriginal));

  const int fileSize = TruncateToInt(GetFileSize(m_szPath));
  if (fileSize > 0) {
    format("  File size:\t\t\t%d KB\r\n", fileSize / 1024);
    append(true);
  }

  double width = 0, height = 0;
  if (GetValueDouble(kTagPixelXDimension, width) && GetValueDouble(kTagPixelYDimension, height) &&
      TruncateToInt(width) > 0 && TruncateToInt(height) > 0) {
    format("  Image size:\t\t%d x %d\r\n", TruncateToInt(width), TruncateToInt(height));
    append(true);
  }

  double focalLength = 0;
  if (GetValueDouble(kTagFocalLength, focalLength) && focalLength > 0) {
    format("  Focal length:\t\t%.1f mm\r\n", focalLength);
    append(true);
  }

  if (canon) {
    appendText("  Focal range:\t\t%s\r\n", GetMakerNoteCanon(mntFocalRange));
    appendText("  Focus type:\t\t%s\r\n", GetMakerNoteCanon(mntFocusType));
    appendText("  Focus mode:\t\t%s\r\n", GetMakerNoteCanon(mntFocusMode));
    appendText("  Macro mode:\t\t%s\r\n", GetMakerNoteCanon(mntMacroMode));
  }

  bool shutterShown = false;
  double exposureTime = 0;
  if (GetValueDouble(kTagExposureTime, exposureTime) && exposureTime > 0) {
    format("  Shutter Speed:\t\t1/%d sec.\r\n", TruncateToInt(1.0 / exposureTime));
    shutterShown = append(true);
  }
  double shutterValue = 0;
  if (!shutterShown && GetValueDouble(kTagShutterSpeedValue, shutterValue)) {
    const double denominator = std::pow(2.0, shutterValue);
    if (denominator > 0) {
      format("  Shutter Speed:\t\t1/%d sec.\r\n", TruncateToInt(denominator));
      append(true);
    }
  }

  bool apertureShown = false;
  double fNumber = 0;
  if (GetValueDouble(kTagFNumber, fNumber) && fNumber > 0) {
    format("  F-number:\t\tf/%.1f\r\n", fNumber);
    apertureShown = append(true);
  }
  double apertureValue = 0;
  if (!apertureShown && GetValueDouble(kTagApertureValue, apertureValue)) {
    const double number = std::pow(1.4142, apertureValue);
    if (number > 0) {
      format("  F-number:\t\tf/%.1f\r\n", number);
      append(true);
    }
  }

  double iso = 0;
  if (GetValueDouble(kTagIsoSpeed, iso)) {
    if (iso > 0) {
      format("  ISO Speed:\t\t%d\r\n", TruncateToInt(iso));
      append(true);
    }
  } else if (canon) {
    appendText("  ISO Speed:\t\t%s\r\n", GetMakerNoteCanon(mntIsoSpeed));
  }

  if (canon) {
    appendText("  Flash fired:\t\t%s\r\n", GetMakerNoteCanon(mntFlashFired));
    appendText("  Flash mode:\t\t%s\r\n", GetMakerNoteCanon(mntFlashMode));
  }

  delete[] line;
  if (!content) std::memset(buffer, 0, static_cast<size_t>(size));
  return content;
}
