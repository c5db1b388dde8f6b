#pragma once

#include "QbExifTypes.h"
#include "exif/JpegBytes.h"

namespace quillbox::exif {

/// TIFF field types the reader converts.
enum TiffType {
  kTypeAscii = 2,
  kTypeShort = 3,
  kTypeLong = 4,
  kTypeRational = 5,
  kTypeUndefined = 7,
  kTypeSRational = 10,
};

/// Where the EXIF data lies in a loaded file, as FindLayout found it.
struct TiffLayout {
  bool littleEndian = false;
  int segmentPos = 0;     ///< the APP1 segment's length field, just after its marker
  int segmentLength = 0;  ///< the length that field gives, in bytes from segmentPos on
  int tiffBase = 0;       ///< the TIFF header's byte-order mark; offsets count from here
};

/// Truncates toward zero; values beyond the int range saturate and NaN gives 0, so no value
/// read from a file can make the conversion undefined.
int TruncateToInt(double value);

/// Reads tags from an open JPEG file, whose bytes it does not own. A tag is found by
/// searching for its number's two bytes from the TIFF header on; the first occurrence counts
/// when it lies inside the APP1 segment, so entries are not found by walking directories.
/// Every read stays inside the file and never touches its last byte: a position or count
/// that points elsewhere, or bytes the file cannot give, make that lookup "not found".
///
/// Texts point into result buffers shared by every reader of the process; each stays valid
/// until the next call of the same operation.
class CExifReader {
public:
  CExifReader(const CJpegBytes& bytes, const TiffLayout& layout);

  /// Walks the segments of a file that starts like a JPEG by their lengths, from the
  /// start-of-image marker up to the first scan, and takes the first APP1 segment among them
  /// (what lies inside a segment, such as a thumbnail, is never taken for a marker). Holds
  /// that segment in memory, then checks its "Exif" identifier, the TIFF byte order and the
  /// Exif sub-directory pointer (tag 34665). Reads nothing past the segment but what a
  /// hostile offset points at.
  static EExifError FindLayout(CJpegBytes& bytes, TiffLayout& layout);

  /// See CQbExifFile::GetValueDouble.
  bool GetValueDouble(int tag, double& value) const;
  /// See CQbExifFile::GetValueString.
  const char* GetValueString(int tag) const;

  /// The entry (its tag's first byte) of the first occurrence of `tag` inside the segment,
  /// or -1.
  int FindEntry(int tag) const;
  /// The first position from `start` on, and before `end`, where `value`'s two bytes stand
  /// in the file's byte order, or -1. Only the positions that can hold a match are read.
  int FindMarker(int value, int start, long long end) const;
  /// The `byteCount`-byte number at `position` in the file's byte order; false when it does
  /// not lie inside the buffer before its last byte.
  bool ReadInside(long long position, int byteCount, int& value) const;
  /// The text of the ASCII or UNDEFINED entry at `position`, cut to 1023 characters, or the
  /// empty text. Points into a shared 1024-byte buffer.
  const char* GetValueStringAtPos(int position) const;
  /// Offsets in entries count from here.
  int TiffBase() const { return m_layout.tiffBase; }

private:
  /// The position just after the first APP1 marker among the segments before the first
  /// scan, in `segment`.
  static EExifError FindApp1(const CJpegBytes& bytes, long long& segment);
  /// The number at `position` as ReadInside reads it, or 0 where it cannot.
  int Read(int position, int byteCount) const;
  bool InSegment(long long position) const;
  bool ReadNumber(long long position, int byteCount, double& value) const;
  /// A RATIONAL or SRATIONAL: two 4-byte numbers, numerator first.
  bool ReadQuotient(long long position, double& value) const;

  const CJpegBytes& m_bytes;
  int m_length;
  TiffLayout m_layout;
};

}  // namespace quillbox::exif
