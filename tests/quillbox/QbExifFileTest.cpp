/*
 * Tests CQbExifFile, which opens a JPEG, finds its APP1 EXIF segment and TIFF header, and answers
 * tag lookups as numbers, as text or as a formatted report. Pictures are built byte by byte with
 * ExifBuilder in little-endian ("II") or big-endian ("MM") order, written into a TempDir and
 * opened by path; most tests run once per order. Open records an error code, and reading it with
 * GetErrorCode clears it to 0. A failed Open of a file closes the object, while a bad or null path
 * keeps the file that is already open. The last two tests check real pictures against tables kept
 * beside this file.
 */
#include "ExifFixture.h"
#include "Quillbox.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using exif_fixture::CanonMakerNote;
using exif_fixture::ExifBuilder;
using exif_fixture::Ifd;
using exif_fixture::Segment;

namespace {

constexpr int kOrientation = exif_fixture::kOrientationTag;

const char* OrderName(bool little) { return little ? "II" : "MM"; }

// A picture upright-turned by orientation 6, with a make and a date, in one byte order.
ExifBuilder RotatedPicture(bool little) {
  ExifBuilder exif(little);
  exif.Ascii(271, "Maker").Short(kOrientation, 6).Ascii(36867, "2004:05:06 07:08:09", Ifd::Exif);
  return exif;
}

class QbExifFileTest : public ::testing::Test {
protected:
  std::string Write(const std::string& bytes, const std::string& name = "picture.jpg") {
    return temp_.write(name, bytes).string();
  }
  TempDir temp_;
};

}  // namespace

TEST_F(QbExifFileTest, ReadsOrientationInBothByteOrders) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    const std::string path = Write(RotatedPicture(little).Jpeg());
    CQbExifFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetErrorCode(), 0);
    double value = 0;
    // The SHORT orientation value comes back as a double.
    EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
    EXPECT_EQ(value, 6.0);
    EXPECT_STREQ(file.GetValueString(271), "Maker");
    EXPECT_STREQ(file.GetValueString(36867), "2004:05:06 07:08:09");
    EXPECT_TRUE(CQbExifFile::IsExifFile(path.c_str()));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
}

TEST_F(QbExifFileTest, MissingTagLeavesTheCallersValueAlone) {
  const std::string path = Write(ExifBuilder(true).Ascii(271, "Maker").Jpeg());
  CQbExifFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  double value = 42;
  // A tag that is not present returns false and leaves the caller's variable as it was;
  // GetValueString gives empty text instead.
  EXPECT_FALSE(file.GetValueDouble(kOrientation, value));
  EXPECT_EQ(value, 42);
  EXPECT_STREQ(file.GetValueString(272), "");
}

TEST_F(QbExifFileTest, ConvertsByFieldType) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    ExifBuilder exif(little);
    const auto& e = exif.endian();
    // Each entry sets tag, field type, count and the four value bytes, so the conversions below
    // see exactly these field layouts.
    exif.Rational(33434, 1, 250)                                       // exposure time
        .Rational(37377, static_cast<uint32_t>(-3), 2, Ifd::Exif, 10)  // SRATIONAL
        .Rational(37378, 1, 0)                                         // denominator 0
        .Long(40962, 0x80000000u)                                      // 4-byte values are signed
        .Long(40963, 480)
        .Entry(Ifd::Exif, 41729, 7, 4, e.U32(0x01020304))               // UNDEFINED inline
        .Entry(Ifd::Exif, 37500, 7, 8, e.U32(77) + e.U32(0))            // UNDEFINED at an offset
        .Entry(Ifd::Exif, 34850, 3, 3, e.U16(9) + e.U16(8) + e.U16(7))  // SHORT array
        .Entry(Ifd::Exif, 37383, 3, 0, e.U16(5))                        // count 0: inline
        .Entry(Ifd::Exif, 37384, 8, 1, e.U16(3))                        // SSHORT
        .Entry(Ifd::Exif, 41990, 1, 1, std::string("\x02", 1))          // BYTE
        .Entry(Ifd::Exif, 37381, 12, 1, std::string(8, '\x01'))         // DOUBLE
        .Entry(Ifd::Exif, 37385, 99, 1, e.U32(1));                      // no such type
    const std::string path = Write(exif.Jpeg());
    CQbExifFile file;
    ASSERT_TRUE(file.Open(path.c_str()));

    struct Case {
      int tag;
      bool found;
      double value;
    };
    // Expected values: the RATIONAL 1/250 gives 0.004 and the SRATIONAL -3/2 gives -1.5.
    // 0x80000000 as a LONG is read signed, giving -2147483648. A 4-byte UNDEFINED is read as one
    // 32-bit number, and an 8-byte UNDEFINED at an offset gives its first four bytes, 77. A SHORT
    // array gives its first element, 9, and count 0 still reads the inline 5. SSHORT, BYTE, DOUBLE
    // and unknown types are not found.
    const Case cases[] = {
        {33434, true, 0.004}, {37377, true, -1.5},       {40962, true, -2147483648.0},
        {40963, true, 480},   {41729, true, 0x01020304}, {37500, true, 77},
        {34850, true, 9},     {37383, true, 5},          {37384, false, 0},
        {41990, false, 0},    {37381, false, 0},         {37385, false, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tag);
      // -7 marks a lookup that must not write to the value.
      double value = -7;
      EXPECT_EQ(file.GetValueDouble(c.tag, value), c.found);
      EXPECT_DOUBLE_EQ(value, c.found ? c.value : -7);
    }
    double infinite = 0;
    // A zero denominator is still found and gives infinity rather than a failure.
    EXPECT_TRUE(file.GetValueDouble(37378, infinite));
    EXPECT_TRUE(std::isinf(infinite));
  }
}

TEST_F(QbExifFileTest, TextsInlineAtAnOffsetAndCutToTheBuffer) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    const std::string longText(1500, 'x');
    ExifBuilder exif(little);
    // "Abc" plus its NUL is exactly the four inline bytes; longer text sits at an offset.
    exif.Ascii(271, "Abc")                   // 4 bytes with the NUL: inline
        .Ascii(272, "PowerShot S45")         // at an offset
        .Ascii(270, longText)                // longer than the 1024-byte result buffer
        .Undefined(36864, "0220")            // UNDEFINED is text too
        .Short(kOrientation, 1)              // not text
        .Entry(Ifd::Zero, 305, 2, 0, "zz");  // count 0: nothing copied
    CQbExifFile file;
    ASSERT_TRUE(file.Open(Write(exif.Jpeg()).c_str()));
    EXPECT_STREQ(file.GetValueString(271), "Abc");
    EXPECT_STREQ(file.GetValueString(272), "PowerShot S45");
    // 1023 characters plus the terminator fill the 1024-byte result buffer.
    EXPECT_EQ(std::string(file.GetValueString(270)), std::string(1023, 'x'));
    EXPECT_STREQ(file.GetValueString(36864), "0220");
    // A SHORT is not text, so it gives empty text; count 0 gives empty text even though inline
    // bytes exist, and 315 is not present at all.
    EXPECT_STREQ(file.GetValueString(kOrientation), "");
    EXPECT_STREQ(file.GetValueString(305), "");
    EXPECT_STREQ(file.GetValueString(315), "");
  }
}

TEST_F(QbExifFileTest, TakesTheFirstOccurrenceOfTheTagBytes) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    ExifBuilder exif = RotatedPicture(little);
    const auto& e = exif.endian();
    // A stale orientation entry left between the TIFF header and IFD0.
    exif.Prelude(e.U16(kOrientation) + e.U16(3) + e.U32(1) + e.U16(3) + e.U16(0));
    CQbExifFile file;
    ASSERT_TRUE(file.Open(Write(exif.Jpeg()).c_str()));
    double value = 0;
    EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
    EXPECT_EQ(value, 3.0);
  }
}

TEST_F(QbExifFileTest, TagBytesFirstFoundPastTheSegmentCountAsAbsent) {
  ExifBuilder exif(false);
  exif.Ascii(271, "Maker");
  // An orientation entry in a comment segment after the EXIF one is not EXIF data.
  const auto& e = exif.endian();
  // The stray entry uses orientation 6, but it lies past the end of the EXIF segment, so the
  // lookup ignores it.
  const std::string stray = e.U16(kOrientation) + e.U16(3) + e.U32(1) + e.U16(6) + e.U16(0);
  CQbExifFile file;
  ASSERT_TRUE(file.Open(Write(exif.Jpeg("", Segment(0xFE, stray))).c_str()));
  double value = 1;
  EXPECT_FALSE(file.GetValueDouble(kOrientation, value));
  EXPECT_EQ(value, 1.0);
}

TEST_F(QbExifFileTest, RefusesFilesThatAreNotUsableExif) {
  const std::string good = RotatedPicture(true).Jpeg();
  const std::string app1 = RotatedPicture(true).App1();
  struct Case {
    const char* name;
    std::string bytes;
    int code;
  };
  // Only the first APP1 is considered, so an XMP APP1 in front gives "no EXIF" even with an EXIF
  // APP1 behind it. The segment walk stops at a scan, at the end marker, at bytes that are no
  // marker and at a length below 2; an APP1 found beyond any of them does not count. A file that
  // ends 40 bytes into APP1 leaves the TIFF structure incomplete.
  const Case cases[] = {
      {"no FF D8", good.substr(2), exifErrorNotJpeg},
      {"FF D8 after other bytes", "junk" + good, exifErrorNotJpeg},
      {"one byte", "\xFF", exifErrorNotJpeg},
      {"only FF D8", "\xFF\xD8", exifErrorNoExif},
      {"no APP1", "\xFF\xD8" + Segment(0xE0, "JFIF") + "\xFF\xD9", exifErrorNoExif},
      {"XMP APP1 first", RotatedPicture(true).Jpeg(Segment(0xE1, "http://ns.adobe.com/xap/1.0/")),
       exifErrorNoExif},
      {"APP1 ends before Exif",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Ex",
                   8),
       exifErrorNoExif},
      {"byte order cut off",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Exif\0\0",
                   12),
       exifErrorBadTiff},
      {"unknown byte order",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Exif\0\0XX*\0",
                   16),
       exifErrorBadTiff},
      {"TIFF header cut short",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Exif\0\0II*",
                   15),
       exifErrorBadTiff},
      {"no Exif pointer", ExifBuilder(true).WithoutExifPointer().Short(274, 6).Jpeg(),
       exifErrorBadTiff},
      {"Exif pointer as text",
       ExifBuilder(false).WithoutExifPointer().Ascii(34665, "offset").Jpeg(), exifErrorBadTiff},
      {"APP1 length past the end", "\xFF\xD8" + app1.substr(0, 40), exifErrorBadTiff},
      // The segments are walked by their lengths up to the first scan.
      {"APP1 after the first scan", "\xFF\xD8" + Segment(0xDA, "scan") + "data" + app1,
       exifErrorNoExif},
      {"APP1 after the end of the picture", "\xFF\xD8\xFF\xD9" + app1, exifErrorNoExif},
      {"no marker where a segment ends", "\xFF\xD8" + Segment(0xE0, "JFIF") + "junk" + app1,
       exifErrorNoExif},
      {"segment too short for its length", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + app1,
       exifErrorNoExif},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.bytes);
    CQbExifFile file;
    EXPECT_FALSE(file.Open(path.c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetErrorCode(), c.code);
    // The first read cleared the code, so a second read gives 0.
    EXPECT_EQ(file.GetErrorCode(), 0);
    EXPECT_FALSE(CQbExifFile::IsExifFile(path.c_str()));
  }
}

TEST_F(QbExifFileTest, AcceptsLooseFileStructure) {
  // A segment length past the end of the file still lets the entries inside the file be
  // read. Segments before APP1 are passed by their lengths, whatever they hold: marker bytes
  // inside a segment, even a whole picture with its own scan as in a thumbnail, are data.
  const std::string thumbnail = std::string("\xFF\xD8", 2) + Segment(0xDA, "scan") +
                                std::string("\xFF\xE1\x00\x08", 4) + "Exif\xFF\xD9";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"JFIF first", RotatedPicture(false).Jpeg(Segment(0xE0, "JFIF"))},
      {"APP1 length past the end", RotatedPicture(true).SegmentLength(0xFFFF).Jpeg()},
      {"thumbnail in an earlier segment", RotatedPicture(true).Jpeg(Segment(0xE0, thumbnail))},
      {"thumbnail inside APP1", RotatedPicture(false).Prelude(thumbnail).Jpeg()},
      {"fill bytes before a marker", RotatedPicture(true).Jpeg(Segment(0xFE, "c") + "\xFF\xFF")},
      {"restart marker", RotatedPicture(true).Jpeg("\xFF\xD0")},
  };
  // Fill bytes 0xFF in front of a marker and a restart marker without a length are both stepped
  // over before APP1 is reached.
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    CQbExifFile file;
    ASSERT_TRUE(file.Open(Write(bytes).c_str()));
    double value = 0;
    EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
    EXPECT_EQ(value, 6);
  }
}

TEST_F(QbExifFileTest, HostileOffsetsAndCountsAreNotFound) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    ExifBuilder exif(little);
    const auto& e = exif.endian();
    // The seven entries cover an offset of -1, an offset far past the end, a SHORT array past the
    // end, a count of -1 with its value inline, two text counts past the end or of -1, and a text
    // offset before the buffer.
    exif.Entry(Ifd::Exif, 33434, 5, 1, e.U32(0xFFFFFFFF))   // rational at offset -1
        .Entry(Ifd::Exif, 33437, 5, 1, e.U32(0x7FFFFFF0))   // far past the end
        .Entry(Ifd::Exif, 34855, 3, 3, e.U32(0x7FFFFFFF))   // SHORT array past the end
        .Entry(Ifd::Exif, 37386, 5, 0xFFFFFFFF, e.U32(12))  // count -1 reads inline
        .Entry(Ifd::Zero, 271, 2, 0x7FFFFFFF, e.U32(8))     // text count past the end
        .Entry(Ifd::Zero, 272, 2, 0xFFFFFFFF, e.U32(8))     // text count -1
        .Entry(Ifd::Zero, 305, 2, 16, e.U32(0xFFFFFFF0));   // text offset before the buffer
    CQbExifFile file;
    ASSERT_TRUE(file.Open(Write(exif.Jpeg()).c_str()));
    double value = -7;
    EXPECT_FALSE(file.GetValueDouble(33437, value));
    EXPECT_FALSE(file.GetValueDouble(34855, value));
    EXPECT_EQ(value, -7);
    // Count 0xFFFFFFFF still takes the inline path and gives its four bytes, 12.
    EXPECT_TRUE(file.GetValueDouble(37386, value));
    EXPECT_EQ(value, 12);
    // Offset -1 lands on the byte before the TIFF header; reading there stays in the file.
    file.GetValueDouble(33434, value);
    // Each bad text count or offset gives empty text instead of reading outside the file.
    EXPECT_STREQ(file.GetValueString(271), "");
    EXPECT_STREQ(file.GetValueString(272), "");
    EXPECT_STREQ(file.GetValueString(305), "");
  }
}

TEST_F(QbExifFileTest, NeverReadsTheLastByteOfTheFile) {
  ExifBuilder exif(true);
  exif.WithoutExifPointer().Long(34665, 0, Ifd::Zero).Short(kOrientation, 6, Ifd::Zero);
  const std::string bytes = exif.Jpeg();
  // Locates the orientation entry; within its 12 bytes the SHORT value sits at entry+8 and
  // entry+9.
  const std::string::size_type entry = bytes.find(std::string("\x12\x01\x03\x00", 4));
  ASSERT_NE(entry, std::string::npos);
  CQbExifFile file;
  // The value's two bytes end at the file's last byte: refused.
  ASSERT_TRUE(file.Open(Write(bytes.substr(0, entry + 10)).c_str()));
  double value = 1;
  EXPECT_FALSE(file.GetValueDouble(kOrientation, value));
  // One byte more and they are read.
  ASSERT_TRUE(file.Open(Write(bytes.substr(0, entry + 11)).c_str()));
  EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
  EXPECT_EQ(value, 6);
}

TEST_F(QbExifFileTest, FailedPathChecksKeepTheOpenFile) {
  const std::string path = Write(RotatedPicture(true).Jpeg());
  CQbExifFile file;
  ASSERT_TRUE(file.Open(path.c_str()));

  struct Case {
    const char* name;
    const char* path;
    int code;
  };
  // One character longer than the longest accepted path.
  const std::string longPath(QB_MAX_PATH, 'a');
  const std::string missing = (temp_ / "missing.jpg").string();
  // "null" expects no code because the previous case's code was already read and cleared, and a
  // null path sets no code of its own.
  const Case cases[] = {
      {"empty", "", exifErrorBadPath},
      {"260 characters", longPath.c_str(), exifErrorBadPath},
      {"missing", missing.c_str(), exifErrorFileMissing},
      {"null", nullptr, exifErrorNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(file.Open(c.path));
    EXPECT_EQ(file.GetErrorCode(), c.code);
    EXPECT_TRUE(file.IsOpen());
    double value = 0;
    EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
    EXPECT_EQ(value, 6);
  }
  // Null leaves a code from earlier in place.
  file.Open("");
  file.Open(nullptr);
  EXPECT_EQ(file.GetErrorCode(), exifErrorBadPath);
}

TEST_F(QbExifFileTest, EmptyFilesAndFoldersHaveNoSize) {
  CQbExifFile file;
  EXPECT_FALSE(file.Open(Write("", "empty.jpg").c_str()));
  EXPECT_EQ(file.GetErrorCode(), exifErrorNoFileSize);
  // A folder is refused with the same code as an empty file.
  EXPECT_FALSE(file.Open(temp_.path().c_str()));
  EXPECT_EQ(file.GetErrorCode(), exifErrorNoFileSize);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(QbExifFileTest, HugeFilesAreRefusedWithoutBeingRead) {
  // Sparse files: only what is read costs time and memory. Just under 2 GB, a file that does
  // not start like a JPEG is refused after its first bytes; from 2 GB on, none is read.
  struct Case {
    const char* name;
    off_t size;
    int code;
  };
  // Made sparse with truncate. INT_MAX bytes is still read from the start and fails on the zero
  // bytes there; INT_MAX + 1 and more are refused on size alone.
  const Case cases[] = {{"not a JPEG, 2 GB - 1", off_t{INT_MAX}, exifErrorNotJpeg},
                        {"2 GB", off_t{INT_MAX} + 1, exifErrorFileTooLarge},
                        {"3 GB", off_t{3} << 30, exifErrorFileTooLarge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("");
    ASSERT_EQ(truncate(path.c_str(), c.size), 0);
    CQbExifFile file;
    EXPECT_FALSE(file.Open(path.c_str()));
    EXPECT_EQ(file.GetErrorCode(), c.code);
  }
}

// Bytes this process has read from files so far, or -1 where the system does not count them.
long long BytesReadSoFar() {
  // /proc/self/io holds "key: value" pairs; rchar counts the bytes the process has read through
  // system calls, including reads served from cache.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

TEST_F(QbExifFileTest, ALargePictureIsReadOnlyWhereTheLookupsLook) {
  // A sparse file of 2 GB - 1 that starts like a camera picture: its EXIF segment, the first
  // scan, then nothing but a text at the very end that an entry's offset points at.
  const off_t size = INT_MAX;
  const off_t farText = size - 100;
  ExifBuilder exif = RotatedPicture(true);
  const std::string probe = exif.Jpeg();
  // The probe shows where the TIFF header starts; adding an entry changes only what follows it, so
  // this offset stays valid for the final file.
  const auto tiffBase = static_cast<off_t>(probe.find("II*"));
  // Count 9 covers "far away" and its NUL, at an offset counted from the TIFF header's start.
  exif.Entry(Ifd::Zero, 270, exif_fixture::kAscii, 9,
             exif.endian().U32(static_cast<std::uint32_t>(farText - tiffBase)));
  // The quantization-table and scan segments after APP1 make the segment walk stop at the scan, as
  // in a camera picture.
  const std::string path = Write(exif.Jpeg("", Segment(0xDB, "tables") + Segment(0xDA, "scan")));
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    // farText is 100 bytes before the end, so the 9 bytes land inside the hole that truncate made.
    out.seekp(farText);
    out.write("far away", 9);
  }

  const long long before = BytesReadSoFar();
  CQbExifFile file;
  ASSERT_TRUE(file.Open(path.c_str()));
  double value = 0;
  EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
  EXPECT_EQ(value, 6);
  EXPECT_STREQ(file.GetValueString(270), "far away");
  EXPECT_STREQ(file.GetValueString(271), "Maker");
  file.Close();
  if (before < 0) GTEST_SKIP() << "no count of bytes read here (/proc/self/io)";
  // Under 64 KiB read in total means that Open and the three lookups fetched only the header bytes
  // and the far text, not the 2 GB between them.
  EXPECT_LT(BytesReadSoFar() - before, 64 * 1024) << "the file was read beyond its lookups";
}

TEST_F(QbExifFileTest, UnreadableFileFailsWithoutACode) {
  CQbExifFile file;
  // root ignores file permissions, so the locked file would open.
  if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  const std::string locked = Write(RotatedPicture(true).Jpeg(), "locked.jpg");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_FALSE(file.Open(locked.c_str()));
  EXPECT_EQ(file.GetErrorCode(), exifErrorUnreadable);
}

TEST_F(QbExifFileTest, ClosedObjectAnswersNothing) {
  CQbExifFile never;
  CQbExifFile closed;
  ASSERT_TRUE(closed.Open(Write(RotatedPicture(false).Jpeg()).c_str()));
  closed.Close();
  closed.Close();
  // A never-opened object and a closed one must give the same empty answers.
  for (CQbExifFile* file : {&never, &closed}) {
    double value = 9;
    EXPECT_FALSE(file->IsOpen());
    EXPECT_FALSE(file->GetValueDouble(kOrientation, value));
    EXPECT_EQ(value, 9);
    EXPECT_STREQ(file->GetValueString(271), "");
    EXPECT_EQ(file->GetErrorCode(), 0);
  }
}

TEST_F(QbExifFileTest, CopiesOwnTheirBuffer) {
  const std::string path = Write(RotatedPicture(true).Jpeg());
  auto original = std::make_unique<CQbExifFile>();
  ASSERT_TRUE(original->Open(path.c_str()));
  CQbExifFile copy(*original);
  CQbExifFile assigned;
  // assigned first holds another file, so the assignment must replace it; the assignment through
  // alias is a self-assignment.
  ASSERT_TRUE(assigned.Open(Write(RotatedPicture(false).Jpeg(), "other.jpg").c_str()));
  assigned = *original;
  CQbExifFile& alias = assigned;
  assigned = alias;
  original.reset();  // the destructor releases the original's buffer
  for (CQbExifFile* file : {&copy, &assigned}) {
    double value = 0;
    EXPECT_TRUE(file->IsOpen());
    EXPECT_TRUE(file->GetValueDouble(kOrientation, value));
    EXPECT_EQ(value, 6);
  }
  copy.Close();
  // Closing copy must not affect assigned, which owns its own buffer.
  EXPECT_STREQ(assigned.GetValueString(271), "Maker");
}

TEST_F(QbExifFileTest, OpeningAgainReplacesTheFile) {
  CQbExifFile file;
  ASSERT_TRUE(file.Open(Write(RotatedPicture(true).Jpeg(), "a.jpg").c_str()));
  // A failed Open of a new file closes the object and drops the earlier picture.
  EXPECT_FALSE(file.Open(Write("no picture", "b.jpg").c_str()));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.GetErrorCode(), exifErrorNotJpeg);
  ASSERT_TRUE(file.Open(Write(ExifBuilder(false).Short(kOrientation, 8).Jpeg(), "c.jpg").c_str()));
  double value = 0;
  EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
  EXPECT_EQ(value, 8);
}

namespace {

std::filesystem::path PhotoFolder() { return std::filesystem::path(QB_TESTDATA_DIR) / "photos"; }

// Reads a table beside this file: tab-separated rows, '#' starts a comment line.
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
  std::ifstream in(std::filesystem::path(QB_TEST_DATA_DIR) / name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    // Splits on tabs only, so an empty field between two tabs is kept.
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// Every picture below the photo folder, as a path relative to it.
std::set<std::string> PhotoFiles() {
  std::set<std::string> files;
  // Walks sub-folders too and keeps only regular .jpg files, as paths relative to the photo folder
  // to match the table's first column.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(PhotoFolder()))
    if (entry.is_regular_file() && entry.path().extension() == ".jpg")
      files.insert(entry.path().lexically_relative(PhotoFolder()).string());
  return files;
}

}  // namespace

TEST(QbExifFilePhotos, OrientationOfEveryPictureMatchesTheTable) {
  if (!std::filesystem::is_directory(PhotoFolder()))
    GTEST_SKIP() << "no test pictures at " << PhotoFolder();
  const auto rows = ReadTable("exif-orientation.tsv");
  std::set<std::string> listed;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    SCOPED_TRACE(row[0]);
    listed.insert(row[0]);
    CQbExifFile file;
    const std::string path = (PhotoFolder() / row[0]).string();
    // Column 2 is the expected error code, with "0" meaning Open succeeds; column 3 is the
    // orientation as an integer, or "-" when the lookup fails.
    EXPECT_EQ(file.Open(path.c_str()), row[1] == "0");
    EXPECT_EQ(file.GetErrorCode(), std::stoi(row[1]));
    double orientation = -1;
    const bool found = file.GetValueDouble(kOrientation, orientation);
    EXPECT_EQ(found ? std::to_string(static_cast<int>(orientation)) : "-", row[2]);
    file.Close();
  }
  // Comparing the sets catches pictures missing from the table and rows naming pictures that do
  // not exist.
  EXPECT_EQ(listed, PhotoFiles()) << "the table must list every picture";
}

namespace {

std::vector<uint16_t> CanonSettings() {
  // Index positions in the camera-settings array of the maker note; every element not set stays 0.
  std::vector<uint16_t> settings(32, 0);
  settings[1] = 2;    // macro: no
  settings[4] = 16;   // flash: external
  settings[7] = 1;    // focus mode: AI Servo
  // CameraSettingsValues expects 15 to show Auto, 17 to show 100, 19 to show 400 and 20 to show no
  // line.
  settings[16] = 17;  // ISO 100
  settings[18] = 1;   // focus type: auto
  // Elements 23 and 24 are divided by element 25: 54/10 and 162/10 give "5.4 - 16.2 mm". With 25
  // set to 1 the expected line is "54.0 - 162.0 mm", and 0 gives no line.
  settings[23] = 162;
  settings[24] = 54;
  settings[25] = 10;  // focal range 5.4 - 16.2 mm
  settings[28] = 1;   // flash fired
  return settings;
}

// A picture with every value the report shows; the maker note in the Canon layout.
ExifBuilder CanonPicture(bool little, const std::string& make = "Canon",
                         const std::vector<uint16_t>& settings = CanonSettings(),
                         bool withIso = true) {
  ExifBuilder exif(little);
  exif.Ascii(271, make)
      .Ascii(272, "Canon PowerShot S45")
      .Undefined(36864, "0220")
      .Ascii(36867, "2004:05:06 07:08:09", Ifd::Exif)
      .Rational(33434, 1, 250)
      .Rational(33437, 28, 10)
      .Rational(37386, 74, 10)
      .Long(40962, 640)
      .Long(40963, 480)
      .MakerNote(CanonMakerNote(exif.endian(), settings, "Firmware Version 1.00", "Owner"));
  // Without this SHORT ISO tag, a Canon picture takes its ISO from settings element 16.
  if (withIso) exif.Entry(Ifd::Exif, 34855, exif_fixture::kShort, 1, exif.endian().U16(100));
  return exif;
}

// The value shown on the report line with this label, or "(none)".
std::string LineValue(const std::string& report, const std::string& label) {
  // The colon and tab make the key unique, so "Focal range" never matches "Focal length"; the
  // value starts after any further tabs and ends at CRLF.
  const std::string key = "  " + label + ":\t";
  const auto at = report.find(key);
  if (at == std::string::npos) return "(none)";
  const auto begin = report.find_first_not_of('\t', at + key.size());
  return report.substr(begin, report.find("\r\n", begin) - begin);
}

const char* const kCanonOnlyLabels[] = {"Firmware",   "Owner name", "Focal range", "Focus type",
                                        "Focus mode", "Macro mode", "Flash fired", "Flash mode"};

}  // namespace

class QbExifFileReportTest : public QbExifFileTest {
protected:
  // The report of a file with these bytes, appended to `prefix` in a buffer of `size` bytes.
  std::string Report(const std::string& bytes, int size = 4096, const std::string& prefix = "",
                     bool* result = nullptr) {
    CQbExifFile file;
    EXPECT_TRUE(file.Open(Write(bytes).c_str()));
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    // The prefix is copied without its NUL; the zeroed rest of the buffer ends it, as long as it
    // is shorter than size.
    std::memcpy(buffer.data(), prefix.c_str(), prefix.size());
    const bool any = file.GetExifInformation(buffer.data(), size);
    if (result != nullptr) *result = any;
    EXPECT_EQ(file.GetErrorCode(), 0);
    // strnlen stops at the buffer's end if the report left no NUL.
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  }
};

TEST_F(QbExifFileReportTest, ReportsEveryLineOfACanonPicture) {
  // The name line shows only the file name, without the folder; the picture is under a kilobyte,
  // so its size shows 0 KB.
  const std::string expected =
      "[Camera]\r\n"
      "  Manufacturer:\t\tCanon\r\n"
      "  Model:\t\t\tCanon PowerShot S45\r\n"
      "  Exif support:\t\tVersion 2.2 (April 2002)\r\n"
      "  Firmware:\t\tFirmware Version 1.00\r\n"
      "  Owner name:\t\tOwner\r\n"
      "\r\n[File]\r\n"
      "  Name:\t\t\tpicture.jpg\r\n"
      "  Date/Time image taken:\t2004:05:06 07:08:09\r\n"
      "  File size:\t\t\t0 KB\r\n"
      "  Image size:\t\t640 x 480\r\n"
      "  Focal length:\t\t7.4 mm\r\n"
      "  Focal range:\t\t5.4 - 16.2 mm\r\n"
      "  Focus type:\t\tAuto\r\n"
      "  Focus mode:\t\tAI Servo\r\n"
      "  Macro mode:\t\tNo\r\n"
      "  Shutter Speed:\t\t1/250 sec.\r\n"
      "  F-number:\t\tf/2.8\r\n"
      "  ISO Speed:\t\t100\r\n"
      "  Flash fired:\t\tYes\r\n"
      "  Flash mode:\t\tExternal flash\r\n";
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    bool result = false;
    EXPECT_EQ(Report(CanonPicture(little).Jpeg(), 4096, "", &result), expected);
    EXPECT_TRUE(result);
  }
}

TEST_F(QbExifFileReportTest, RefusesWithoutTouchingTheBuffer) {
  CQbExifFile file;
  char buffer[8] = "keep";
  // Each refusal (not open, null buffer, size 0, negative size) must leave "keep" unchanged and
  // set no code.
  EXPECT_FALSE(file.GetExifInformation(buffer, sizeof buffer));  // not open
  ASSERT_TRUE(file.Open(Write(CanonPicture(true).Jpeg()).c_str()));
  EXPECT_FALSE(file.GetExifInformation(nullptr, 100));
  EXPECT_FALSE(file.GetExifInformation(buffer, 0));
  EXPECT_FALSE(file.GetExifInformation(buffer, -1));
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(file.GetErrorCode(), 0);
}

TEST_F(QbExifFileReportTest, ZeroesTheWholeBufferWhenNoContentFits) {
  bool result = true;
  // One byte: not even the terminator of a line fits.
  EXPECT_EQ(Report(CanonPicture(true).Jpeg(), 1, "", &result), "");
  EXPECT_FALSE(result);
  // The caller's text and the section header fit, no content line does: all of it goes.
  CQbExifFile file;
  ASSERT_TRUE(file.Open(Write(CanonPicture(true).Jpeg()).c_str()));
  // "Hello\r\n" (7 bytes) plus "[Camera]\r\n" (10) fit in 20 bytes, but no content line does, so
  // the caller's text is cleared too.
  char buffer[20] = "Hello\r\n";
  EXPECT_FALSE(file.GetExifInformation(buffer, sizeof buffer));
  EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](char c) { return c == 0; }));
}

TEST_F(QbExifFileReportTest, AppendsAfterTheCallersTextAndSkipsLinesThatDoNotFit) {
  const std::string report = Report(CanonPicture(true).Jpeg(), 4096, "Photo 1\r\n");
  EXPECT_EQ(report.rfind("Photo 1\r\n[Camera]\r\n  Manufacturer:", 0), 0u);

  // A manufacturer line too long for the buffer is dropped, later lines still come, and
  // without it the picture does not count as a Canon one.
  const std::string longMake = "Canon" + std::string(300, 'c');
  bool result = false;
  const std::string cut = Report(CanonPicture(true, longMake).Jpeg(), 200, "", &result);
  EXPECT_TRUE(result);
  EXPECT_EQ(LineValue(cut, "Manufacturer"), "(none)");
  EXPECT_EQ(LineValue(cut, "Model"), "Canon PowerShot S45");
  for (const char* label : kCanonOnlyLabels) EXPECT_EQ(LineValue(cut, label), "(none)") << label;
  // Every line written stays within the 200-byte buffer with room for its terminator.
  EXPECT_LT(cut.size(), 200u);
}

TEST_F(QbExifFileReportTest, CanonRowsOnlyForCanonMakers) {
  struct Case {
    const char* make;
    bool canon;
  };
  // The expected values treat a make as Canon when it starts with the five letters of canon in any
  // case; "Cano" is too short.
  const Case cases[] = {{"CANON", true}, {"canon inc.", true}, {"NIKON", false}, {"Cano", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    // Without tag 34855 a Canon picture takes its ISO from the camera settings.
    const std::string report = Report(CanonPicture(true, c.make, CanonSettings(), false).Jpeg());
    EXPECT_EQ(LineValue(report, "Manufacturer"), c.make);
    for (const char* label : kCanonOnlyLabels)
      EXPECT_EQ(LineValue(report, label) != "(none)", c.canon) << label;
    EXPECT_EQ(LineValue(report, "ISO Speed"), c.canon ? "100" : "(none)");
  }
}

TEST_F(QbExifFileReportTest, CameraSettingsValues) {
  struct Case {
    const char* name;
    int element;
    uint16_t value;
    const char* label;
    const char* shown;
  };
  // Codes with no matching wording, such as flash 7, macro 0, focus type 2, focus mode 7, flash
  // fired 2 and ISO 20, give no line at all.
  const Case cases[] = {
      {"flash 7 is no mode", 4, 7, "Flash mode", "(none)"},
      {"flash 0", 4, 0, "Flash mode", "Flash not fired"},
      {"flash 5", 4, 5, "Flash mode", "Auto + red-eye reduction"},
      {"macro 1", 1, 1, "Macro mode", "Yes"},
      {"macro 0", 1, 0, "Macro mode", "(none)"},
      {"focus type 8", 18, 8, "Focus type", "Locked"},
      {"focus type 2", 18, 2, "Focus type", "(none)"},
      {"focus mode 6", 7, 6, "Focus mode", "MF"},
      {"focus mode 7", 7, 7, "Focus mode", "(none)"},
      {"flash fired 2", 28, 2, "Flash fired", "(none)"},
      {"focal units 0", 25, 0, "Focal range", "(none)"},
      {"focal units 1", 25, 1, "Focal range", "54.0 - 162.0 mm"},
      {"ISO 15", 16, 15, "ISO Speed", "Auto"},
      {"ISO 19", 16, 19, "ISO Speed", "400"},
      {"ISO 20", 16, 20, "ISO Speed", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> settings = CanonSettings();
    settings[c.element] = c.value;
    const std::string report = Report(CanonPicture(false, "Canon", settings, false).Jpeg());
    EXPECT_EQ(LineValue(report, c.label), c.shown);
  }
}

TEST_F(QbExifFileReportTest, MakerNoteOutsideItsBoundsGivesNoRows) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    ExifBuilder exif(little);
    const auto& e = exif.endian();
    // A maker note whose offset is stale: it points into the header, not at a directory.
    exif.Ascii(271, "Canon")
        .Entry(Ifd::Exif, 37500, exif_fixture::kUndefined, 64, e.U32(0xFFFFFF00))
        .Rational(33434, 1, 60);
    const std::string report = Report(exif.Jpeg());
    for (const char* label : kCanonOnlyLabels) EXPECT_EQ(LineValue(report, label), "(none)");
    EXPECT_EQ(LineValue(report, "Shutter Speed"), "1/60 sec.");
  }
  // Camera settings whose array lies past the end of the maker note are not read.
  ExifBuilder exif(true);
  const auto& e = exif.endian();
  // The hand-built note has 2 entries; the first is tag 1, SHORT, count 32, at offset 0x7000, far
  // past the note's end, and the second is all zero.
  const std::string note = e.U16(2) + e.U16(1) + e.U16(3) + e.U32(32) + e.U32(0x7000) + e.U16(0) +
                           e.U16(0) + e.U32(0) + e.U32(0) + e.U32(0);
  exif.Ascii(271, "Canon").MakerNote([note](uint32_t) { return note; });
  const std::string report = Report(exif.Jpeg());
  for (const char* label : kCanonOnlyLabels) EXPECT_EQ(LineValue(report, label), "(none)");
}

TEST_F(QbExifFileReportTest, ExposureApertureIsoAndVersionFallbacks) {
  using Build = std::function<void(ExifBuilder&)>;
  struct Case {
    const char* name;
    Build build;
    const char* label;
    const char* shown;
  };
  // APEX shutter values give 2^value, so 8 shows 1/256 and 5 shows 1/32; an exposure time of 0
  // falls back to APEX. APEX apertures give sqrt(2)^value, so 4 shows f/4.0 and 6 shows f/8.0.
  // Versions 0200, 0210 and 0220 get their release names, while other digit strings show as
  // digits; "v2.2" shows no line.
  const Case cases[] = {
      {"exposure 1/250", [](ExifBuilder& x) { x.Rational(33434, 1, 250); }, "Shutter Speed",
       "1/250 sec."},
      {"APEX 8", [](ExifBuilder& x) { x.Rational(37377, 8, 1, Ifd::Exif, 10); }, "Shutter Speed",
       "1/256 sec."},
      {"exposure 0 falls back to APEX",
       [](ExifBuilder& x) { x.Rational(33434, 0, 1).Rational(37377, 5, 1, Ifd::Exif, 10); },
       "Shutter Speed", "1/32 sec."},
      {"one second", [](ExifBuilder& x) { x.Rational(33434, 1, 1); }, "Shutter Speed", "1/1 sec."},
      {"two seconds", [](ExifBuilder& x) { x.Rational(33434, 2, 1); }, "Shutter Speed", "1/0 sec."},
      {"no exposure", [](ExifBuilder&) {}, "Shutter Speed", "(none)"},
      {"f-number", [](ExifBuilder& x) { x.Rational(33437, 56, 10); }, "F-number", "f/5.6"},
      {"APEX aperture 4", [](ExifBuilder& x) { x.Rational(37378, 4, 1); }, "F-number", "f/4.0"},
      {"negative f-number falls back",
       [](ExifBuilder& x) {
         x.Rational(33437, static_cast<uint32_t>(-2), 1, Ifd::Exif, 10).Rational(37378, 6, 1);
       },
       "F-number", "f/8.0"},
      {"ISO", [](ExifBuilder& x) { x.Long(34855, 400); }, "ISO Speed", "400"},
      {"ISO 0", [](ExifBuilder& x) { x.Long(34855, 0); }, "ISO Speed", "(none)"},
      {"version 0221", [](ExifBuilder& x) { x.Undefined(36864, "0221"); }, "Exif support",
       "Version 2.21"},
      {"version 0200", [](ExifBuilder& x) { x.Undefined(36864, "0200"); }, "Exif support",
       "Version 2.0 (November 1997)"},
      {"version 0210", [](ExifBuilder& x) { x.Undefined(36864, "0210"); }, "Exif support",
       "Version 2.1 (June 1998)"},
      {"version 0100", [](ExifBuilder& x) { x.Undefined(36864, "0100"); }, "Exif support",
       "Version 1.00"},
      {"version text", [](ExifBuilder& x) { x.Undefined(36864, "v2.2"); }, "Exif support",
       "(none)"},
      {"image size", [](ExifBuilder& x) { x.Long(40962, 3072).Short(40963, 2304, Ifd::Exif); },
       "Image size", "3072 x 2304"},
      {"image width only", [](ExifBuilder& x) { x.Long(40962, 3072); }, "Image size", "(none)"},
      {"focal length 0", [](ExifBuilder& x) { x.Rational(37386, 0, 1); }, "Focal length", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExifBuilder exif(true);
    // A non-Canon make keeps maker-note rows out of the lines being checked.
    exif.Ascii(271, "OLYMPUS");
    c.build(exif);
    EXPECT_EQ(LineValue(Report(exif.Jpeg()), c.label), c.shown);
  }
}

namespace {

using ReportLines = std::vector<std::pair<std::string, std::string>>;

// The table beside this file: "[file]" starts a section, each further line is
// "label<TAB>value"; '#' starts a comment line.
std::map<std::string, ReportLines> ReadReportTable() {
  std::ifstream in(std::filesystem::path(QB_TEST_DATA_DIR) / "exif-report.txt");
  std::map<std::string, ReportLines> table;
  ReportLines* current = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A bracketed line opens a section named by what is inside the brackets; lines before the
      // first section are ignored.
      current = &table[line.substr(1, line.size() - 2)];
    } else if (current != nullptr) {
      const auto tab = line.find('\t');
      current->emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
  }
  return table;
}

// The report's content lines as (label, value), without the name and size of the file.
ReportLines ParseReport(const std::string& report) {
  ReportLines lines;
  std::string::size_type at = 0;
  for (std::string::size_type end; (end = report.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    const std::string line = report.substr(at, end - at);
    const auto colon = line.find(":\t");
    // Keeps only indented lines with ":\t", which leaves out section headers and blank lines.
    if (line.rfind("  ", 0) != 0 || colon == std::string::npos) continue;
    const std::string label = line.substr(2, colon - 2);
    // The name and the size lines are dropped, so the table needs no entry for either.
    if (label == "Name" || label == "File size") continue;
    lines.emplace_back(label, line.substr(line.find_first_not_of('\t', colon + 1)));
  }
  return lines;
}

}  // namespace

TEST(QbExifFilePhotos, ReportOfEveryPictureMatchesTheTable) {
  if (!std::filesystem::is_directory(PhotoFolder()))
    GTEST_SKIP() << "no test pictures at " << PhotoFolder();
  const auto table = ReadReportTable();
  std::set<std::string> listed;
  std::vector<char> buffer(32768);
  for (const auto& [name, expected] : table) {
    SCOPED_TRACE(name);
    listed.insert(name);
    CQbExifFile file;
    const bool opened = file.Open((PhotoFolder() / name).string().c_str());
    const int code = file.GetErrorCode();
    // A section whose first line is "Error" holds the expected error code instead of report lines.
    if (!expected.empty() && expected.front().first == "Error") {
      EXPECT_FALSE(opened);
      EXPECT_EQ(std::to_string(code), expected.front().second);
      continue;
    }
    ASSERT_TRUE(opened) << "error code " << code;
    // GetExifInformation appends after whatever text the buffer already holds, so the previous
    // picture's report must be cleared first.
    std::fill(buffer.begin(), buffer.end(), '\0');
    EXPECT_TRUE(file.GetExifInformation(buffer.data(), static_cast<int>(buffer.size())));
    EXPECT_EQ(ParseReport(buffer.data()), expected);
    file.Close();
  }
  EXPECT_EQ(listed, PhotoFiles()) << "the table must list every picture";
}
