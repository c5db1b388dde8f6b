#pragma once

#include "exif/ExifReader.h"

namespace quillbox::exif {

/// The camera and file report of CQbExifFile::GetExifInformation: one line for each row of a
/// fixed table whose value the file has, in two sections.
class CExifReport {
public:
  enum class Outcome { kContent, kNoContent, kOutOfMemory };

  /// `path` gives the name on the report, `fileSize` its size in bytes (none when not > 0).
  CExifReport(const CExifReader& reader, const char* path, int fileSize)
      : m_reader(reader), m_path(path), m_fileSize(fileSize) {}

  /// Appends the lines that fit to the NUL-terminated text in `buffer` (`size` > 0 bytes with
  /// the terminator), as CQbExifFile::GetExifInformation describes: kNoContent when no line of
  /// content was appended, after zeroing all `size` bytes; kOutOfMemory, with the buffer
  /// untouched, when no scratch space could be had.
  Outcome AppendTo(char* buffer, int size) const;

private:
  const CExifReader& m_reader;
  const char* m_path;
  int m_fileSize;
};

}  // namespace quillbox::exif
