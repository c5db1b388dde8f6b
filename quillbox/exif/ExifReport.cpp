#include "exif/ExifReport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "exif/MakerNote.h"
#include "exif/ValueText.h"

namespace quillbox::exif {
namespace {

constexpr int kTagMake = 271;
constexpr int kTagModel = 272;
constexpr int kTagExposureTime = 33434;
constexpr int kTagFNumber = 33437;
constexpr int kTagIsoSpeed = 34855;
constexpr int kTagExifVersion = 36864;
constexpr int kTagDateTimeOriginal = 36867;
constexpr int kTagShutterSpeedValue = 37377;
constexpr int kTagApertureValue = 37378;
constexpr int kTagFocalLength = 37386;
constexpr int kTagPixelXDimension = 40962;
constexpr int kTagPixelYDimension = 40963;

// The longest value is a 1023-character text; a file name has two 255-character parts, and a
// number printed with "%.1f" at most about 310 digits.
constexpr int kValueSize = 1024;
using Value = char[kValueSize];
// Allocated without throwing, so that a lack of memory becomes an error code.
struct Scratch {
  Value value;
};

// What the rows read their values from, and whether the Canon maker note applies.
struct ReportSource {
  const CExifReader& reader;
  CCanonMakerNote makerNote;
  const char* path;
  int fileSize;
  bool canon;
};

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

// Value formats: each writes the value of its row's tag and says whether the row has a line.

bool CopyText(const char* text, Value& value) {
  std::snprintf(value, sizeof value, "%s", text);
  return text[0] != '\0';
}

bool TagText(const ReportSource& source, int tag, Value& value) {
  return CopyText(source.reader.GetValueString(tag), value);
}

// `which` is an EMakerNoteTag.
bool MakerNoteText(const ReportSource& source, int which, Value& value) {
  return source.canon && CopyText(source.makerNote.Text(static_cast<EMakerNoteTag>(which)), value);
}

// Versions by the four digits of the tag ("0220"); others are shown as their number.
constexpr ValueText kExifVersions[] = {{200, "Version 2.0 (November 1997)"},
                                       {210, "Version 2.1 (June 1998)"},
                                       {220, "Version 2.2 (April 2002)"}};

bool ExifVersion(const ReportSource& source, int tag, Value& value) {
  const char* version = source.reader.GetValueString(tag);
  int digits = 0;
  for (int i = 0; i < 4 && version[i] >= '0' && version[i] <= '9'; ++i)
    digits = digits * 10 + (version[i] - '0');
  if (digits <= 0) return false;
  const char* named = TextOf(digits, kExifVersions);
  if (named[0] != '\0') return CopyText(named, value);
  std::snprintf(value, sizeof value, "Version %.2f", digits * 0.01);
  return true;
}

bool FileName(const ReportSource& source, int, Value& value) {
  return CopyText(FileNameOf(source.path).c_str(), value);
}

bool FileSize(const ReportSource& source, int, Value& value) {
  if (source.fileSize <= 0) return false;
  std::snprintf(value, sizeof value, "%d KB", source.fileSize / 1024);
  return true;
}

bool ImageSize(const ReportSource& source, int, Value& value) {
  double width = 0, height = 0;
  if (!source.reader.GetValueDouble(kTagPixelXDimension, width) ||
      !source.reader.GetValueDouble(kTagPixelYDimension, height) || TruncateToInt(width) <= 0 ||
      TruncateToInt(height) <= 0)
    return false;
  std::snprintf(value, sizeof value, "%d x %d", TruncateToInt(width), TruncateToInt(height));
  return true;
}

bool Positive(const ReportSource& source, int tag, double& number) {
  return source.reader.GetValueDouble(tag, number) && number > 0;
}

bool Millimetres(const ReportSource& source, int tag, Value& value) {
  double length = 0;
  if (!Positive(source, tag, length)) return false;
  std::snprintf(value, sizeof value, "%.1f mm", length);
  return true;
}

bool ShutterSpeed(double denominator, Value& value) {
  std::snprintf(value, sizeof value, "1/%d sec.", TruncateToInt(denominator));
  return true;
}

// Shown as 1/N seconds, N cut to a whole number: an exposure over a second shows "1/0".
bool ExposureTime(const ReportSource& source, int tag, Value& value) {
  double seconds = 0;
  return Positive(source, tag, seconds) && ShutterSpeed(1.0 / seconds, value);
}

// An APEX time value: 2^value is the shutter speed's denominator.
bool ApexShutter(const ReportSource& source, int tag, Value& value) {
  double apex = 0;
  if (!source.reader.GetValueDouble(tag, apex)) return false;
  const double denominator = std::pow(2.0, apex);
  return denominator > 0 && ShutterSpeed(denominator, value);
}

bool Aperture(double fNumber, Value& value) {
  std::snprintf(value, sizeof value, "f/%.1f", fNumber);
  return true;
}

bool FNumber(const ReportSource& source, int tag, Value& value) {
  double fNumber = 0;
  return Positive(source, tag, fNumber) && Aperture(fNumber, value);
}

// An APEX aperture value: sqrt(2)^value is the F-number.
bool ApexAperture(const ReportSource& source, int tag, Value& value) {
  double apex = 0;
  if (!source.reader.GetValueDouble(tag, apex)) return false;
  const double fNumber = std::pow(1.4142, apex);
  return fNumber > 0 && Aperture(fNumber, value);
}

// The EXIF ISO speed when the tag is there (shown when above 0), else the maker note's.
bool IsoSpeed(const ReportSource& source, int tag, Value& value) {
  double iso = 0;
  if (!source.reader.GetValueDouble(tag, iso)) return MakerNoteText(source, mntIsoSpeed, value);
  if (!(iso > 0)) return false;
  std::snprintf(value, sizeof value, "%d", TruncateToInt(iso));
  return true;
}

using ValueFormat = bool (*)(const ReportSource& source, int tag, Value& value);

enum class RowKind {
  kContent,    // a line of content
  kUncounted,  // shown, but does not make the report count as having content
  kMaker,      // content; the value decides whether the maker note's rows apply
  kFallback,   // content, tried only when the row before it added no line
};

// One report line, "  <label><value>\r\n"; the label carries the tabs that align its value.
// `tag` is what the format reads: an EXIF tag, an EMakerNoteTag, or nothing (0).
struct ReportRow {
  const char* label;
  int tag;
  ValueFormat format;
  RowKind kind = RowKind::kContent;
};

constexpr ReportRow kCameraRows[] = {
    {"Manufacturer:\t\t", kTagMake, TagText, RowKind::kMaker},
    {"Model:\t\t\t", kTagModel, TagText},
    {"Exif support:\t\t", kTagExifVersion, ExifVersion},
    {"Firmware:\t\t", mntFirmware, MakerNoteText},
    {"Owner name:\t\t", mntOwnerName, MakerNoteText},
};

constexpr ReportRow kFileRows[] = {
    {"Name:\t\t\t", 0, FileName, RowKind::kUncounted},
    {"Date/Time image taken:\t", kTagDateTimeOriginal, TagText},
    {"File size:\t\t\t", 0, FileSize},
    {"Image size:\t\t", kTagPixelXDimension, ImageSize},
    {"Focal length:\t\t", kTagFocalLength, Millimetres},
    {"Focal range:\t\t", mntFocalRange, MakerNoteText},
    {"Focus type:\t\t", mntFocusType, MakerNoteText},
    {"Focus mode:\t\t", mntFocusMode, MakerNoteText},
    {"Macro mode:\t\t", mntMacroMode, MakerNoteText},
    {"Shutter Speed:\t\t", kTagExposureTime, ExposureTime},
    {"Shutter Speed:\t\t", kTagShutterSpeedValue, ApexShutter, RowKind::kFallback},
    {"F-number:\t\t", kTagFNumber, FNumber},
    {"F-number:\t\t", kTagApertureValue, ApexAperture, RowKind::kFallback},
    {"ISO Speed:\t\t", kTagIsoSpeed, IsoSpeed},
    {"Flash fired:\t\t", mntFlashFired, MakerNoteText},
    {"Flash mode:\t\t", mntFlashMode, MakerNoteText},
};

struct ReportSection {
  const char* heading;
  std::span<const ReportRow> rows;
};

constexpr ReportSection kSections[] = {{"[Camera]\r\n", kCameraRows},
                                       {"\r\n[File]\r\n", kFileRows}};

// Appends to the caller's NUL-terminated text each line that fits with the terminator.
class LineWriter {
public:
  LineWriter(char* buffer, int size)
      : m_buffer(buffer),
        m_size(static_cast<size_t>(size)),
        m_used(strnlen(buffer, static_cast<size_t>(size))) {}

  bool Append(std::initializer_list<const char*> parts) {
    size_t length = 0;
    for (const char* part : parts) length += std::strlen(part);
    if (m_used + length >= m_size) return false;
    for (const char* part : parts) {
      const size_t partLength = std::strlen(part);
      std::memcpy(m_buffer + m_used, part, partLength);
      m_used += partLength;
    }
    m_buffer[m_used] = '\0';
    return true;
  }

private:
  char* m_buffer;
  size_t m_size;
  size_t m_used;
};

// The section's lines; true when one of them is content.
bool AppendRows(std::span<const ReportRow> rows, ReportSource& source, LineWriter& writer,
                Value& value) {
  bool content = false;
  bool previousAdded = false;
  for (const ReportRow& row : rows) {
    if (row.kind == RowKind::kFallback && previousAdded) continue;
    previousAdded =
        row.format(source, row.tag, value) && writer.Append({"  ", row.label, value, "\r\n"});
    if (row.kind == RowKind::kMaker) source.canon = previousAdded && StartsWithCanon(value);
    if (previousAdded && row.kind != RowKind::kUncounted) content = true;
  }
  return content;
}

}  // namespace

CExifReport::Outcome CExifReport::AppendTo(char* buffer, int size) const {
  const std::unique_ptr<Scratch> scratch(new (std::nothrow) Scratch);
  if (scratch == nullptr) return Outcome::kOutOfMemory;
  ReportSource source{m_reader, CCanonMakerNote(m_reader), m_path, m_fileSize, false};
  LineWriter writer(buffer, size);
  bool content = false;
  for (const ReportSection& section : kSections) {
    writer.Append({section.heading});
    if (AppendRows(section.rows, source, writer, scratch->value)) content = true;
  }
  if (content) return Outcome::kContent;
  std::memset(buffer, 0, static_cast<size_t>(size));
  return Outcome::kNoContent;
}

}  // namespace quillbox::exif
