#include "exif/ExifReader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <span>

namespace quillbox::exif {
namespace {

// Result buffers shared by every reader, one per operation that returns text.
constexpr int kTextValueSize = 1024;
constexpr int kEntryTextSize = 1024;
char g_textValue[kTextValueSize];
char g_entryText[kEntryTextSize];

constexpr int kTagExifPointer = 34665;

// The JPEG markers the walk to the EXIF segment tells apart.
constexpr unsigned char kMarkerApp1 = 0xE1;
constexpr unsigned char kMarkerStartOfScan = 0xDA;
constexpr unsigned char kMarkerEndOfImage = 0xD9;

// Bytes looked at in one piece when a search passes data.
constexpr long long kLargestRun = 65536;

/// Reads a file byte by byte through pieces of it, for the walk from marker to marker.
class ByteCursor {
public:
  explicit ByteCursor(const CJpegBytes& bytes) : m_bytes(bytes) {}
  /// The byte at `position`; false when the file cannot give it.
  bool Get(long long position, unsigned char& byte) {
    if (position < m_start || position - m_start >= static_cast<long long>(m_piece.size())) {
      m_start = position;
      m_piece = m_bytes.At(position, m_wanted);
      if (m_piece.empty()) return false;
      // A walk that goes on past the first piece is a long header: read more at once.
      m_wanted = std::min<std::size_t>(m_wanted * 2, kLargestRun);
    }
    byte = m_piece[static_cast<std::size_t>(position - m_start)];
    return true;
  }

private:
  const CJpegBytes& m_bytes;
  // A page first: a picture's segments before the EXIF one rarely take more.
  std::size_t m_wanted = 4096;
  long long m_start = 0;
  std::span<const unsigned char> m_piece;
};

/// Markers without a length: TEM, the restart markers and a start of image.
bool StandsAlone(unsigned char marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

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

CExifReader::CExifReader(const CJpegBytes& bytes, const TiffLayout& layout)
    : m_bytes(bytes), m_length(bytes.Length()), m_layout(layout) {}

EExifError CExifReader::FindLayout(CJpegBytes& bytes, TiffLayout& layout) {
  layout = TiffLayout{};
  long long segment = 0;
  if (const EExifError walked = FindApp1(bytes, segment); walked != exifErrorNone) return walked;
  // JPEG markers and segment lengths are big-endian, whatever the TIFF data inside uses.
  layout.segmentPos = static_cast<int>(segment);
  const CExifReader jpeg(bytes, layout);
  layout.segmentLength = jpeg.Read(layout.segmentPos, 2);
  // The segment and the byte after it: an entry may end on that byte. What lies around it
  // is read only when an offset in the segment points there.
  if (!bytes.Hold(segment, segment + layout.segmentLength + 1)) return exifErrorShortRead;

  unsigned char identifier[4] = {};
  if (!bytes.Copy(segment + 2, sizeof identifier, identifier) ||
      std::memcmp(identifier, "Exif", 4) != 0)
    return exifErrorNoExif;
  const long long byteOrder = segment + 8;
  unsigned char order = 0;
  if (!bytes.Copy(byteOrder, 1, &order) || (order != 'I' && order != 'M')) return exifErrorBadTiff;
  layout.littleEndian = order == 'I';
  layout.tiffBase = static_cast<int>(byteOrder);

  double exifPointer = 0;
  if (!CExifReader(bytes, layout).GetValueDouble(kTagExifPointer, exifPointer))
    return exifErrorBadTiff;
  return exifErrorNone;
}

EExifError CExifReader::FindApp1(const CJpegBytes& bytes, long long& segment) {
  ByteCursor cursor(bytes);
  unsigned char byte = 0;
  long long at = 2;  // after the start-of-image marker
  // A read that fails inside the file is the file's fault, not a lack of EXIF data.
  const auto next = [&] {
    if (cursor.Get(at, byte)) return exifErrorNone;
    return at < bytes.Length() ? exifErrorShortRead : exifErrorNoExif;
  };
  for (;;) {
    if (const EExifError error = next(); error != exifErrorNone) return error;
    if (byte != 0xFF) return exifErrorNoExif;  // no marker where the last segment ends
    // Any number of fill bytes may stand before a marker.
    do {
      ++at;
      if (const EExifError error = next(); error != exifErrorNone) return error;
    } while (byte == 0xFF);
    const unsigned char marker = byte;
    ++at;
    if (marker == kMarkerApp1) {
      segment = at;
      return exifErrorNone;
    }
    // The first scan, the end of the picture, or no marker at all: no EXIF segment before.
    if (marker == kMarkerStartOfScan || marker == kMarkerEndOfImage || marker == 0x00)
      return exifErrorNoExif;
    if (StandsAlone(marker)) continue;
    int length = 0;
    for (int i = 0; i < 2; ++i, ++at) {
      if (const EExifError error = next(); error != exifErrorNone) return error;
      length = (length << 8) | byte;
    }
    if (length < 2) return exifErrorNoExif;  // it would not even hold its length
    at += length - 2;
  }
}

int CExifReader::Read(int position, int byteCount) const {
  int value = 0;
  return ReadInside(position, byteCount, value) ? value : 0;
}

bool CExifReader::ReadInside(long long position, int byteCount, int& value) const {
  // The last byte of the file is never read.
  if (position < 0 || byteCount <= 0 || byteCount > 4 || position + byteCount >= m_length)
    return false;
  unsigned char bytes[4] = {};
  if (!m_bytes.Copy(position, static_cast<std::size_t>(byteCount), bytes)) return false;
  unsigned int sum = 0;
  if (m_layout.littleEndian) {
    for (int i = byteCount - 1; i >= 0; --i) sum = (sum << 8) | bytes[i];
  } else {
    for (int i = 0; i < byteCount; ++i) sum = (sum << 8) | bytes[i];
  }
  value = static_cast<int>(sum);
  return true;
}

int CExifReader::FindMarker(int value, int start, long long end) const {
  // Pairs whose first byte lies before `last`: the second one may be the file's last byte.
  const long long last = std::min<long long>(end, static_cast<long long>(m_length) - 1);
  if (start < 0 || start >= last) return -1;
  const unsigned char low = static_cast<unsigned char>(value & 0xFF);
  const unsigned char high = static_cast<unsigned char>((value >> 8) & 0xFF);
  const unsigned char first = m_layout.littleEndian ? low : high;
  const unsigned char second = m_layout.littleEndian ? high : low;
  for (long long p = start; p < last;) {
    const std::span<const unsigned char> piece =
        m_bytes.At(p, static_cast<std::size_t>(std::min<long long>(last - p + 1, kLargestRun)));
    if (piece.empty()) return -1;
    const unsigned char* const begin = piece.data();
    const unsigned char* const tail = begin + piece.size() - 1;
    for (const unsigned char* q = begin; q < tail; ++q) {
      q = static_cast<const unsigned char*>(std::memchr(q, first, static_cast<size_t>(tail - q)));
      if (q == nullptr) break;
      if (q[1] == second) return static_cast<int>(p + (q - begin));
    }
    // A pair may straddle this piece and the next.
    const long long edge = p + static_cast<long long>(piece.size()) - 1;
    if (edge < last && *tail == first) {
      unsigned char next = 0;
      if (!m_bytes.Copy(edge + 1, 1, &next)) return -1;
      if (next == second) return static_cast<int>(edge);
    }
    p = edge + 1;
  }
  return -1;
}

bool CExifReader::InSegment(long long position) const {
  return position >= m_layout.segmentPos &&
         position < static_cast<long long>(m_layout.segmentPos) + m_layout.segmentLength;
}

int CExifReader::FindEntry(int tag) const {
  // A first occurrence past the segment counts as none, so the search ends with the segment.
  const int entry = FindMarker(
      tag, m_layout.tiffBase, static_cast<long long>(m_layout.segmentPos) + m_layout.segmentLength);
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
  auto* const text = reinterpret_cast<unsigned char*>(g_entryText);
  if (!m_bytes.Copy(from, static_cast<std::size_t>(length), text))
    std::memset(g_entryText, 0, sizeof g_entryText);
  return g_entryText;
}

const char* CExifReader::GetValueString(int tag) const {
  std::memset(g_textValue, 0, sizeof g_textValue);
  const int entry = FindEntry(tag);
  if (entry >= 0) std::strncpy(g_textValue, GetValueStringAtPos(entry), kTextValueSize - 1);
  return g_textValue;
}

}  // namespace quillbox::exif
