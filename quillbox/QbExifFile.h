#pragma once

#include "QbExifTypes.h"
#include "QbExport.h"

namespace quillbox::exif {
class CExifReader;
class CJpegBytes;
}  // namespace quillbox::exif

/// Reads the EXIF data of a JPEG file. While open, the file's EXIF segment is held in memory
/// and the file stays open: a byte elsewhere is read when a lookup needs it, so a large file
/// costs what is read of it, not its size. Tags are found by searching for the tag number's
/// two bytes from the TIFF header on (the first occurrence inside the APP1 segment counts),
/// not by walking the directories.
///
/// Every read stays inside the file: an offset or count in the file that points outside it,
/// or bytes the file no longer holds, make that lookup "not found". Copies hold their own
/// segment and descriptor.
///
/// A failure leaves its code (EExifError) for GetErrorCode.
///
/// Texts returned by the class point into result buffers shared by every object of the
/// process; each stays valid until the next call of the same operation on any object.
/// Not safe for concurrent use.
class QB_API CQbExifFile {
public:
  CQbExifFile();
  CQbExifFile(const CQbExifFile& other);
  CQbExifFile& operator=(const CQbExifFile& other);
  virtual ~CQbExifFile();

  /// True when Open(path) succeeds; the file is closed again right away.
  static bool IsExifFile(const char* path);

  /// Code of a file of 2 GB or more, which a 32-bit length cannot hold.
  static constexpr int kErrorFileTooLarge = exifErrorFileTooLarge;

  /// Opens the file and checks its EXIF header: only the first two bytes are read of a file
  /// that does not start like a JPEG; of one that does, the markers and lengths of the
  /// segments before its first APP1 segment, and that segment (exifErrorNoExif when the
  /// first scan or the end of the picture comes first). On a failed path check (null,
  /// empty, too long, missing) a file opened earlier stays open; on any later failure the
  /// object ends up closed. A file that exists but cannot be read gives false with
  /// exifErrorUnreadable.
  bool Open(const char* path);
  /// Releases the file and resets everything, the error code included.
  void Close();
  bool IsOpen() const;
  /// The code of the last failure (EExifError), or 0; reading it clears it.
  int GetErrorCode();

  /// The first value of a SHORT, LONG, RATIONAL, SRATIONAL or UNDEFINED tag. False (value
  /// untouched) when the tag is absent, of another type, or its data lies outside the file.
  /// 4-byte values are signed.
  bool GetValueDouble(int tag, double& value) const;
  /// The text of an ASCII or UNDEFINED tag (cut to 1023 characters), or the empty text.
  /// Points into a shared 1024-byte buffer; never null.
  const char* GetValueString(int tag) const;

  /// Appends a tab-aligned camera and file report, lines ending in "\r\n", to the
  /// NUL-terminated text in `buffer` (capacity `size` bytes with the terminator). Lines that
  /// do not fit are left out. True when at least one line of content was appended; when
  /// none was, all `size` bytes of the buffer are zeroed, the caller's own text included.
  /// False without touching the buffer when closed, `buffer` is null or `size` < 1 (and
  /// with exifErrorOutOfMemory when out of memory).
  bool GetExifInformation(char* buffer, int size);

private:
  /// Reads tags from the loaded file; valid while the file stays loaded.
  quillbox::exif::CExifReader Reader() const;
  bool FileExists(const char* path);
  /// Opens the file into m_pBytes; false, with the reason in `error`, when it cannot or the
  /// file does not start like a JPEG. Sets the path on success.
  bool LoadFile(const char* path, EExifError& error);
  /// Finds the EXIF segment and TIFF header in the opened file.
  bool FindLayout(EExifError& error);
  void CopyFrom(const CQbExifFile& other);

  bool m_bOpen;
  quillbox::exif::CJpegBytes* m_pBytes;  ///< the open file; null when closed
  char m_szPath[QB_MAX_PATH];
  int m_nFileLength;
  bool m_bLittleEndian;
  int m_nErrorCode;
  int m_nSegmentPos;
  int m_nSegmentLength;
  int m_nTiffBase;
};
