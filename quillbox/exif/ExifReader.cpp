#include "exif/ExifReader.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace quillbox::exif {
namespace {

// Result buffers shared by every reader, one per operation that returns text.
constexpr int kTextValueSize = 1024;
constexpr int kEntryTextSize = 1024;
char g_textValue[kTextValueSize];
char g_entryText[kEntryTextSize];

constexpr int kTagExifPointer = 34665;

// Bytes one value of `type` takes, or 0 for a type the reader does not convert.
int ValueSize(int type) {
  switch (type) {
    case kTypeUndefined:
      return 1;
    case kTypeShort:
      return 2;
    case kTypeLong:
      return 4;
    case kTypeRational:
    case kTypeSRational:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

int TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT_MAX;
  if (value <= -2147483648.0) return INT_MIN;
  return static_cast<int>(value);
}

CExifReader::CExifReader(const unsigned char* bytes, int length, const TiffLayout& layout)
    : m_bytes(bytes), m_length(length), m_layout(layout) {}

EExifError CExifReader::FindLayout(const unsigned char* bytes, int length, TiffLayout& layout) {
  layout = TiffLayout{};
  // JPEG markers and segment lengths are big-endian, whatever the TIFF data inside uses.
  const CExifReader jpeg(bytes, length, layout);
  const int app1 = jpeg.FindMarker(0xFFE1, 0);
  if (app1 < 0) return exifErrorNoExif;
  layout.segmentPos = app1 + 2;
  const long long identifier = static_cast<long long>(layout.segmentPos) + 2;
  if (identifier + 4 > length || std::memcmp(bytes + identifier, "Exif", 4) != 0)
    return exifErrorNoExif;
  layout.segmentLength = jpeg.Read(layout.segmentPos, 2);

  const long long byteOrder = static_cast<long long>(layout.segmentPos) + 8;
  if (byteOrder >= length || (bytes[byteOrder] != 'I' && bytes[byteOrder] != 'M'))
    return exifErrorBadTiff;
  layout.littleEndian = bytes[byteOrder] == 'I';
  layout.tiffBase = static_cast<int>(byteOrder);

  double exifPointer = 0;
  if (!CExifReader(bytes, length, layout).GetValueDouble(kTagExifPointer, exifPointer))
    return exifErrorBadTiff;
  return exifErrorNone;
}

int CExifReader::Read(int position, int byteCount) const {
  if (position < 0 || byteCount <= 0) return 0;
  // The last byte of the buffer is never read.
  if (static_cast<long long>(position) + byteCount >= m_length) return 0;
  unsigned int sum = 0;
  if (m_layout.littleEndian) {
    for (int i = byteCount - 1; i >= 0; --i) sum = (sum << 8) | m_bytes[position + i];
  } else {
    for (int i = 0; i < byteCount; ++i) sum = (sum << 8) | m_bytes[position + i];
  }
  return static_cast<int>(sum);
}

bool CExifReader::ReadInside(long long position, int byteCount, int& value) const {
  if (position < 0 || byteCount <= 0 || position + byteCount >= m_length) return false;
  value = Read(static_cast<int>(position), byteCount);
  return true;
}

int CExifReader::FindMarker(int value, int start) const {
  if (m_length <= 0 || start < 0 || start >= m_length - 1) return -1;
  const unsigned char low = static_cast<unsigned char>(value & 0xFF);
  const unsigned char high = static_cast<unsigned char>((value >> 8) & 0xFF);
  const unsigned char first = m_layout.littleEndian ? low : high;
  const unsigned char second = m_layout.littleEndian ? high : low;
  const unsigned char* const last = m_bytes + m_length - 1;
  for (const unsigned char* p = m_bytes + start; p < last; ++p) {
    p = static_cast<const unsigned char*>(std::memchr(p, first, static_cast<size_t>(last - p)));
    if (p == nullptr) return -1;
    if (p[1] == second) return static_cast<int>(p - m_bytes);
  }
  return -1;
}

bool CExifReader::InSegment(long long position) const {
  return position >= m_layout.segmentPos &&
         position < static_cast<long long>(m_layout.segmentPos) + m_layout.segmentLength;
}

int CExifReader::FindEntry(int tag) const {
  const int entry = FindMarker(tag, m_layout.tiffBase);
  return InSegment(entry) ? entry : -1;
}

bool CExifReader::ReadNumber(long long position, int byteCount, double& value) const {
  int number = 0;
  if (!ReadInside(position, byteCount, number)) return false;
  value = number;
  return true;
}

bool CExifReader::ReadQuotient(long long position, double& value) const {
  int numerator = 0, denominator = 0;
  if (!ReadInside(position, 4, numerator) || !ReadInside(position + 4, 4, denominator))
    return false;
  // A zero denominator gives an infinite or NaN quotient, as floating point defines it.
  value = static_cast<double>(numerator) / static_cast<double>(denominator);
  return true;
}

bool CExifReader::GetValueDouble(int tag, double& value) const {
  const int entry = FindEntry(tag);
  int type = 0, count = 0, field = 0;
  if (entry < 0 || !ReadInside(entry + 2LL, 2, type) || !ReadInside(entry + 4LL, 4, count))
    return false;
  const int size = ValueSize(type);
  if (size == 0) return false;
  // A SHORT is read as its two bytes, every other type as a 4-byte number.
  const int width = type == kTypeShort ? 2 : 4;
  // Values that fit the 4-byte field stand in it; the first one is read from there.
  if (static_cast<long long>(count) * size <= 4) return ReadNumber(entry + 8LL, width, value);
  if (!ReadInside(entry + 8LL, 4, field)) return false;
  const long long at = static_cast<long long>(m_layout.tiffBase) + field;
  return size == 8 ? ReadQuotient(at, value) : ReadNumber(at, width, value);
}

const char* CExifReader::GetValueStringAtPos(int position) const {
  std::memset(g_entryText, 0, sizeof g_entryText);
  if (!InSegment(position)) return g_entryText;
  int type = 0, count = 0, field = 0;
  if (!ReadInside(position + 2LL, 2, type) || (type != kTypeAscii && type != kTypeUndefined))
    return g_entryText;
  if (!ReadInside(position + 4LL, 4, count) || !ReadInside(position + 8LL, 4, field))
    return g_entryText;
  long long from = position + 8LL;
  long long length = count < 0 ? 0 : count;
  if (count > 4) from = static_cast<long long>(m_layout.tiffBase) + field;
  if (from < 0 || from + length > m_length) return g_entryText;
  if (length > kEntryTextSize - 1) length = kEntryTextSize - 1;
  std::memcpy(g_entryText, m_bytes + from, static_cast<size_t>(length));
  return g_entryText;
}

const char* CExifReader::GetValueString(int tag) const {
  std::memset(g_textValue, 0, sizeof g_textValue);
  const int entry = FindEntry(tag);
  if (entry >= 0) std::strncpy(g_textValue, GetValueStringAtPos(entry), kTextValueSize - 1);
  return g_textValue;
}

}  // namespace quillbox::exif
