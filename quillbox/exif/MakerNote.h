#pragma once

#include "QbExifTypes.h"
#include "exif/ExifReader.h"

namespace quillbox::exif {

/// The values of a Canon maker note (tag 37500). Its own tags are found by the same two-byte
/// search as EXIF tags, from the note's start, and count only inside the note: the camera
/// settings (tag 1, an array of SHORTs), the firmware (tag 7) and the owner's name (tag 9).
class CCanonMakerNote {
public:
  explicit CCanonMakerNote(const CExifReader& reader) : m_reader(reader) {}

  /// The value as text, cut to 255 characters, or the empty text when the note, the value or
  /// a text for its number is missing. Points into a shared 256-byte buffer that every call
  /// overwrites; never null.
  const char* Text(EMakerNoteTag which) const;

  /// Size of the shared result buffer, terminator included.
  static constexpr int kTextSize = 256;

private:
  using Scratch = char[kTextSize];

  /// Where the note lies: from `start` up to, not including, `end`.
  struct Bounds {
    long long start;
    long long end;
    bool Contain(long long position) const { return position >= start && position < end; }
  };

  bool FindBounds(Bounds& note) const;
  int FindInNote(const Bounds& note, int tag) const;
  /// A value of the camera settings; the focal range is formatted into `scratch`.
  const char* SettingText(const Bounds& note, EMakerNoteTag which, Scratch& scratch) const;
  const char* FocalRangeText(long long settings, Scratch& scratch) const;
  bool ReadSetting(long long settings, int index, int& value) const;
  const char* AsciiText(const Bounds& note, int tag) const;

  const CExifReader& m_reader;
};

}  // namespace quillbox::exif
