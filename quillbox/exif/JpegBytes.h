#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "fileio/UniqueFd.h"

namespace quillbox::exif {

/// The bytes of an open JPEG file as the EXIF reader asks for them: one stretch (the EXIF
/// segment) held in memory, any other byte read from the file when a lookup asks for it, so
/// a lookup costs what it reads and never the file's size. Positions are those of the file;
/// a byte at or past the length given at opening, or one the file no longer holds, cannot be
/// had. Copies share nothing. Not safe for concurrent use.
class CJpegBytes {
public:
  /// Reads from `file` (owned from now on), whose size is `length` bytes.
  CJpegBytes(fileio::UniqueFd file, int length);
  CJpegBytes(const CJpegBytes& other);
  CJpegBytes& operator=(const CJpegBytes&) = delete;

  /// False when the copy could not get its own descriptor or memory.
  bool IsValid() const { return m_file.IsOpen(); }
  int Length() const { return m_length; }

  /// Reads the bytes from `position` up to `end` (both cut to the file) and keeps them in
  /// memory. False when they cannot be read whole, or no memory can be had.
  bool Hold(long long position, long long end);

  /// The bytes from `position` on: at least one and at most `wanted` (fewer where the file
  /// ends or a stretch read at once ends). Empty when `position` lies outside the file or
  /// the bytes cannot be read. Valid until the next call.
  std::span<const unsigned char> At(long long position, std::size_t wanted) const;
  /// Copies the `count` bytes at `position` to `out`; false unless all of them lie in the
  /// file and could be read.
  bool Copy(long long position, std::size_t count, unsigned char* out) const;

private:
  /// A stretch of the file in memory.
  struct Stretch {
    long long start = 0;
    std::size_t size = 0;
    std::unique_ptr<unsigned char[]> bytes;

    bool Holds(long long position) const {
      return position >= start && position - start < static_cast<long long>(size);
    }
    bool CopyFrom(const Stretch& other);
  };

  /// Reads [position, position + count) cut to the file into `stretch`; false when the
  /// file gives fewer bytes or no memory can be had.
  bool Read(long long position, std::size_t count, Stretch& stretch) const;

  fileio::UniqueFd m_file;
  int m_length;
  Stretch m_held;
  mutable Stretch m_recent;  // the last stretch read for a lookup
};

}  // namespace quillbox::exif
