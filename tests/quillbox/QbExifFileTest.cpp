#include "ExifFixture.h"
#include "Quillbox.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using exif_fixture::CanonMakerNote;
using exif_fixture::ExifBuilder;
using exif_fixture::Ifd;
using exif_fixture::Segment;

namespace {

constexpr int kOrientation = 274;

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
  EXPECT_FALSE(file.GetValueDouble(kOrientation, value));
  EXPECT_EQ(value, 42);
  EXPECT_STREQ(file.GetValueString(272), "");
}

TEST_F(QbExifFileTest, ConvertsByFieldType) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    ExifBuilder exif(little);
    const auto& e = exif.endian();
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
    const Case cases[] = {
        {33434, true, 0.004}, {37377, true, -1.5},       {40962, true, -2147483648.0},
        {40963, true, 480},   {41729, true, 0x01020304}, {37500, true, 77},
        {34850, true, 9},     {37383, true, 5},          {37384, false, 0},
        {41990, false, 0},    {37381, false, 0},         {37385, false, 0},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tag);
      double value = -7;
      EXPECT_EQ(file.GetValueDouble(c.tag, value), c.found);
      EXPECT_DOUBLE_EQ(value, c.found ? c.value : -7);
    }
    double infinite = 0;
    EXPECT_TRUE(file.GetValueDouble(37378, infinite));
    EXPECT_TRUE(std::isinf(infinite));
  }
}

TEST_F(QbExifFileTest, TextsInlineAtAnOffsetAndCutToTheBuffer) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(OrderName(little));
    const std::string longText(1500, 'x');
    ExifBuilder exif(little);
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
    EXPECT_EQ(std::string(file.GetValueString(270)), std::string(1023, 'x'));
    EXPECT_STREQ(file.GetValueString(36864), "0220");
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
  const Case cases[] = {
      {"no FF D8", good.substr(2), 5},
      {"only FF D8", "\xFF\xD8", 6},
      {"no APP1", "\xFF\xD8" + Segment(0xE0, "JFIF") + "\xFF\xD9", 6},
      {"XMP APP1 first", RotatedPicture(true).Jpeg(Segment(0xE1, "http://ns.adobe.com/xap/1.0/")),
       6},
      {"APP1 ends before Exif",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Ex",
                   8),
       6},
      {"byte order cut off",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Exif\0\0",
                   12),
       7},
      {"unknown byte order",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Exif\0\0XX*\0",
                   16),
       7},
      {"TIFF header cut short",
       std::string("\xFF\xD8\xFF\xE1\x00\x10"
                   "Exif\0\0II*",
                   15),
       7},
      {"no Exif pointer", ExifBuilder(true).WithoutExifPointer().Short(274, 6).Jpeg(), 7},
      {"Exif pointer as text",
       ExifBuilder(false).WithoutExifPointer().Ascii(34665, "offset").Jpeg(), 7},
      {"APP1 length past the end", "\xFF\xD8" + app1.substr(0, 40), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.bytes);
    CQbExifFile file;
    EXPECT_FALSE(file.Open(path.c_str()));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetErrorCode(), c.code);
    EXPECT_EQ(file.GetErrorCode(), 0);
    EXPECT_FALSE(CQbExifFile::IsExifFile(path.c_str()));
  }
}

TEST_F(QbExifFileTest, AcceptsLooseFileStructure) {
  // Only the presence of FF D8 is checked, not its place; a segment length past the end of
  // the file still lets the entries inside the file be read.
  const std::string cases[] = {
      "junk" + RotatedPicture(false).Jpeg(),
      RotatedPicture(true).SegmentLength(0xFFFF).Jpeg(),
  };
  for (const std::string& bytes : cases) {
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
    EXPECT_TRUE(file.GetValueDouble(37386, value));
    EXPECT_EQ(value, 12);
    // Offset -1 lands on the byte before the TIFF header; reading there stays in the file.
    file.GetValueDouble(33434, value);
    EXPECT_STREQ(file.GetValueString(271), "");
    EXPECT_STREQ(file.GetValueString(272), "");
    EXPECT_STREQ(file.GetValueString(305), "");
  }
}

TEST_F(QbExifFileTest, NeverReadsTheLastByteOfTheFile) {
  ExifBuilder exif(true);
  exif.WithoutExifPointer().Long(34665, 0, Ifd::Zero).Short(kOrientation, 6, Ifd::Zero);
  const std::string bytes = exif.Jpeg();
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
  const std::string longPath(QB_MAX_PATH, 'a');
  const std::string missing = (temp_ / "missing.jpg").string();
  const Case cases[] = {
      {"empty", "", 2},
      {"260 characters", longPath.c_str(), 2},
      {"missing", missing.c_str(), 1},
      {"null", nullptr, 0},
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
  EXPECT_EQ(file.GetErrorCode(), 2);
}

TEST_F(QbExifFileTest, EmptyFilesAndFoldersHaveNoSize) {
  CQbExifFile file;
  EXPECT_FALSE(file.Open(Write("", "empty.jpg").c_str()));
  EXPECT_EQ(file.GetErrorCode(), 4);
  EXPECT_FALSE(file.Open(temp_.path().c_str()));
  EXPECT_EQ(file.GetErrorCode(), 4);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(QbExifFileTest, UnreadableFileFailsWithoutACode) {
  CQbExifFile file;
  if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  const std::string locked = Write(RotatedPicture(true).Jpeg(), "locked.jpg");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_FALSE(file.Open(locked.c_str()));
  EXPECT_EQ(file.GetErrorCode(), 0);
}

TEST_F(QbExifFileTest, ClosedObjectAnswersNothing) {
  CQbExifFile never;
  CQbExifFile closed;
  ASSERT_TRUE(closed.Open(Write(RotatedPicture(false).Jpeg()).c_str()));
  closed.Close();
  closed.Close();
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
  EXPECT_STREQ(assigned.GetValueString(271), "Maker");
}

TEST_F(QbExifFileTest, OpeningAgainReplacesTheFile) {
  CQbExifFile file;
  ASSERT_TRUE(file.Open(Write(RotatedPicture(true).Jpeg(), "a.jpg").c_str()));
  EXPECT_FALSE(file.Open(Write("no picture", "b.jpg").c_str()));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.GetErrorCode(), 5);
  ASSERT_TRUE(file.Open(Write(ExifBuilder(false).Short(kOrientation, 8).Jpeg(), "c.jpg").c_str()));
  double value = 0;
  EXPECT_TRUE(file.GetValueDouble(kOrientation, value));
  EXPECT_EQ(value, 8);
}

namespace {

std::filesystem::path PhotoFolder() { return std::filesystem::path(QB_TESTDATA_DIR) / "photos"; }

// Reads a table beside this file: tab-separated rows, '#' starts a comment line.
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "data" / name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// Every picture below the photo folder, as a path relative to it.
std::set<std::string> PhotoFiles() {
  std::set<std::string> files;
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
    EXPECT_EQ(file.Open(path.c_str()), row[1] == "0");
    EXPECT_EQ(file.GetErrorCode(), std::stoi(row[1]));
    double orientation = -1;
    const bool found = file.GetValueDouble(kOrientation, orientation);
    EXPECT_EQ(found ? std::to_string(static_cast<int>(orientation)) : "-", row[2]);
    file.Close();
  }
  EXPECT_EQ(listed, PhotoFiles()) << "the table must list every picture";
}
