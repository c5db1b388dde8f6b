/*
 * Checks CPicture: loading JPEG headers, transforming before or after the pixels are decoded,
 * saving exactly what libjpeg writes with its defaults, and writing the resolution in dots per
 * inch. It also covers refusing input it cannot load and leaving the target file unchanged when a
 * save fails. Expected pixels are built independently by Apply from the definitions in kTransforms
 * and compared exactly. Every test writes its input into a temporary folder through
 * PictureTest::Write.
 */
#include "imaging/Picture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "JpegFixture.h"
#include "ScopedFileSizeLimit.h"
#include "TempDir.h"

using namespace imaging;

namespace {

using fixture::Pixels;
using Mapping = std::function<const std::uint8_t*(const Pixels& source, int x, int y)>;

// Where each transform takes a pixel from, written from how the transforms are defined
// (result pixel (x, y) of a source of width W and height H).
struct TransformCase {
  const char* name;
  PictureTransform transform;
  bool swapsSides;
  // Gives the source pixel that result pixel (x, y) copies.
  Mapping from;
};

// The tests refer to these entries by index 0 to 3, so their order matters. For example, a
// clockwise turn fills result (0, 0) from source (0, H-1), the bottom-left pixel.
const TransformCase kTransforms[] = {
    {"mirror left-right", PictureTransform::MirrorLeftRight, false,
     [](const Pixels& s, int x, int y) { return s.at(s.width - 1 - x, y); }},
    {"rotate 180", PictureTransform::Rotate180, false,
     [](const Pixels& s, int x, int y) { return s.at(s.width - 1 - x, s.height - 1 - y); }},
    {"rotate 90 clockwise", PictureTransform::Rotate90Clockwise, true,
     [](const Pixels& s, int x, int y) { return s.at(y, s.height - 1 - x); }},
    {"rotate 90 counter-clockwise", PictureTransform::Rotate90CounterClockwise, true,
     [](const Pixels& s, int x, int y) { return s.at(s.width - 1 - y, x); }},
};

// The pixel count does not change, so the data keeps the source's size and only width and height
// swap for a quarter turn. Each pixel copies all its components from the mapped source.
Pixels Apply(const TransformCase& c, const Pixels& source) {
  Pixels result{c.swapsSides ? source.height : source.width,
                c.swapsSides ? source.width : source.height,
                source.components,
                {}};
  result.data.resize(source.data.size());
  for (int y = 0; y < result.height; ++y)
    for (int x = 0; x < result.width; ++x)
      std::copy_n(c.from(source, x, y), source.components, result.at(x, y));
  return result;
}

// Compares the picture's pixels with the expected ones exactly; both come from the same
// libjpeg decoding, so any difference is a misplaced pixel.
void ExpectPixels(CPicture& picture, const Pixels& expected) {
  ASSERT_EQ(picture.GetWidth(), expected.width);
  ASSERT_EQ(picture.GetHeight(), expected.height);
  ASSERT_EQ(picture.GetComponents(), expected.components);
  // Each row is compared as a whole, width times components bytes.
  const std::size_t rowBytes = static_cast<std::size_t>(expected.width * expected.components);
  for (int y = 0; y < expected.height; ++y) {
    const std::uint8_t* row = picture.GetRow(y);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(std::equal(row, row + rowBytes, expected.at(0, y))) << "row " << y;
  }
}

class PictureTest : public ::testing::Test {
protected:
  // Writes under the given name and returns the path. Reusing a name replaces the earlier file.
  std::string Write(const std::string& name, const std::string& bytes) {
    return dir_.write(name, bytes).string();
  }
  TempDir dir_;
};

// Sizes that are not multiples of the strip or the tile, and pictures wider than a tile,
// so the edges of both are exercised; transforms asked for before the pixels are decoded
// (applied while decoding) and after (applied in memory) must agree with the definitions.
TEST_F(PictureTest, TransformSequencesPlaceEveryPixelAsDefined) {
  // Indexes into kTransforms. For example, {2, 2, 0, 1} turns clockwise twice, mirrors, then turns
  // 180, which nets to one mirror; Apply still reaches that through every step.
  const std::vector<std::vector<int>> sequences = {{0},    {1},    {2},    {3},         {1, 0},
                                                   {2, 0}, {3, 0}, {2, 3}, {2, 2, 0, 1}};
  for (const int components : {3, 1}) {
    const std::string file =
        Write("noise.jpg", fixture::Encode(fixture::Noise(150, 71, components)));
    const Pixels source = *fixture::Decode(fixture::ReadFile(file));
    for (const auto& sequence : sequences) {
      Pixels expected = source;
      // The expected pixels go through the same steps in the same order.
      for (const int index : sequence) expected = Apply(kTransforms[index], expected);
      for (const bool decodeFirst : {false, true}) {
        std::string trace = std::to_string(components) + " components," +
                            (decodeFirst ? " decoded first:" : " decoded last:");
        for (const int index : sequence) trace += std::string(" ") + kTransforms[index].name;
        SCOPED_TRACE(trace);
        // Even with kTypeUnknown, Load must accept the JPEG.
        CPicture picture(CPicture::kTypeUnknown);
        ASSERT_TRUE(picture.Load(file.c_str(), CPicture::kTypeUnknown));
        if (decodeFirst) {
          ASSERT_TRUE(picture.Decode());
        }
        for (const int index : sequence)
          ASSERT_TRUE(picture.Transform(kTransforms[index].transform));
        ExpectPixels(picture, expected);
      }
    }
  }
}

// The placed rows reach the encoder in strips: sizes whose placed height spans several
// strips with a short last one, and placements applied after decoding as well as before.
TEST_F(PictureTest, SavesWhatLibjpegMakesWithItsDefaultsAtTheSetQuality) {
  struct SaveCase {
    int width, height, transform;
    bool decodeFirst;
  };
  const SaveCase cases[] = {{40, 24, 2, false},
                            {150, 71, 2, false},
                            {150, 71, 3, true},
                            {71, 150, 1, false},
                            {71, 150, 0, true}};
  for (const int components : {3, 1})
    for (const SaveCase& c : cases) {
      const TransformCase& transform = kTransforms[c.transform];
      SCOPED_TRACE(std::to_string(components) + " components, " + std::to_string(c.width) + "x" +
                   std::to_string(c.height) + ", " + transform.name +
                   (c.decodeFirst ? ", decoded first" : ""));
      const std::string file =
          Write("in.jpg", fixture::Encode(fixture::Noise(c.width, c.height, components),
                                          {.densityX = 200, .densityY = 100}));
      const Pixels source = *fixture::Decode(fixture::ReadFile(file));
      CPicture picture;
      ASSERT_TRUE(picture.Load(file.c_str()));
      picture.SetJpegQuality(99);
      if (c.decodeFirst) {
        ASSERT_TRUE(picture.Decode());
      }
      ASSERT_TRUE(picture.Transform(transform.transform));
      const std::string out = dir_.folder() + "out.jpg";
      ASSERT_TRUE(picture.Save(out.c_str(), CPicture::kTypeJpeg));

      // Byte for byte the file libjpeg writes with its defaults, quality 99 with the
      // baseline limit, JFIF density in dpi; the resolution turns with the picture.
      const int densityX = transform.swapsSides ? 100 : 200;
      const int densityY = transform.swapsSides ? 200 : 100;
      const std::string expected = fixture::Encode(
          Apply(transform, source), {.quality = 99, .densityX = densityX, .densityY = densityY});
      EXPECT_EQ(fixture::ReadFile(out), expected);

      // Checks that the JFIF APP0 segment comes second, that no APP1 to APP15 segment is written
      // and that no progressive frame (0xC2) appears. In the baseline frame payload, byte 5 is the
      // component count.
      const auto segments = fixture::Segments(fixture::ReadFile(out));
      ASSERT_GE(segments.size(), 3u);
      EXPECT_EQ(segments[1].marker, 0xE0);
      EXPECT_EQ(segments[1].payload.substr(0, 5), std::string("JFIF\0", 5));
      for (const auto& segment : segments) {
        EXPECT_TRUE(segment.marker < 0xE1 || segment.marker > 0xEF)
            << "APPn " << int(segment.marker);
        EXPECT_NE(segment.marker, 0xC2) << "progressive";
        if (segment.marker == 0xC0) {
          EXPECT_EQ(segment.payload[5], components);
        }
      }
    }
}

TEST_F(PictureTest, WritesTheLoadedResolutionInDotsPerInch) {
  struct Case {
    const char* name;
    fixture::EncodeOptions options;
    int dpiX;
    int dpiY;
  };
  // Dots per cm are converted and rounded: 118 × 2.54 = 299.72 becomes 300, and 59 × 2.54 = 149.86
  // becomes 150. Aspect-ratio-only densities and a missing JFIF header both give 72.
  const Case cases[] = {
      {"dpi", {.densityUnit = 1, .densityX = 180, .densityY = 180}, 180, 180},
      {"dots per cm", {.densityUnit = 2, .densityX = 118, .densityY = 59}, 300, 150},
      {"aspect ratio only", {.densityUnit = 0, .densityX = 1, .densityY = 1}, 72, 72},
      {"no JFIF header", {.jfif = false}, 72, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("in.jpg", fixture::Encode(fixture::Noise(16, 16, 3), c.options));
    CPicture picture;
    ASSERT_TRUE(picture.Load(file.c_str()));
    // The save replaces the very file that was loaded.
    ASSERT_TRUE(picture.Save(file.c_str(), CPicture::kTypeJpeg));
    const auto segments = fixture::Segments(fixture::ReadFile(file));
    ASSERT_GE(segments.size(), 2u);
    const std::string& jfif = segments[1].payload;
    ASSERT_EQ(jfif.substr(0, 5), std::string("JFIF\0", 5));
    // Reads a big-endian 16-bit value. In the JFIF payload the unit is at byte 7 and the X and Y
    // densities are at bytes 8 and 10.
    auto u16 = [&](std::size_t at) {
      return static_cast<std::uint8_t>(jfif[at]) << 8 | static_cast<std::uint8_t>(jfif[at + 1]);
    };
    EXPECT_EQ(jfif[7], 1);  // unit: dots per inch
    EXPECT_EQ(u16(8), c.dpiX);
    EXPECT_EQ(u16(10), c.dpiY);
  }
}

TEST_F(PictureTest, RefusesWhatIsNotAPictureItCanLoad) {
  std::string truncatedHeader = fixture::Encode(fixture::Noise(16, 16, 3));
  // Cutting the file at 40 bytes ends it inside its headers.
  truncatedHeader.resize(40);
  Pixels cmyk = fixture::Noise(16, 16, 4);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"text", "not a picture at all"},
      {"JPEG cut inside its headers", truncatedHeader},
      {"CMYK JPEG", fixture::Encode(cmyk, {.jfif = false, .cmyk = true})},
      {"40000 x 40000 pixels",
       fixture::WithFrameSize(fixture::Encode(fixture::Noise(16, 16, 3)), 40000, 40000)},
      {"one row more than the pixel limit",
       fixture::WithFrameSize(fixture::Encode(fixture::Noise(16, 16, 1)), 16384, 16385)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("in.jpg", c.bytes);
    CPicture picture;
    // After a refused load, every later operation fails too, and the file is left unchanged.
    EXPECT_FALSE(picture.Load(file.c_str()));
    EXPECT_FALSE(picture.IsValid());
    EXPECT_FALSE(picture.Rotate180());
    EXPECT_FALSE(picture.Save(file.c_str(), CPicture::kTypeJpeg));
    EXPECT_EQ(fixture::ReadFile(file), c.bytes);
  }
  CPicture picture;
  EXPECT_FALSE(picture.Load((dir_.folder() + "missing.jpg").c_str()));
  EXPECT_FALSE(picture.Load(dir_.folder().c_str()));
  EXPECT_FALSE(picture.Load(nullptr));
  const std::string good = Write("good.jpg", fixture::Encode(fixture::Noise(16, 16, 3)));
  EXPECT_FALSE(picture.Load(good.c_str(), 2)) << "a type the kit does not read";
  // The limit is 268435456 pixels. The 16384 by 16385 case is one row over it, and 16384 by 16384
  // loads.
  static_assert(CPicture::kMaxPixels == 16384 * 16384);
  const std::string largest =
      Write("largest.jpg",
            fixture::WithFrameSize(fixture::Encode(fixture::Noise(16, 16, 1)), 16384, 16384));
  EXPECT_TRUE(picture.Load(largest.c_str())) << "a picture at the limit";
}

TEST_F(PictureTest, DamagedPictureDataFailsTheSaveAndLeavesTheFile) {
  // A baseline picture, damaged halfway through its data: once by cutting it short and once by an
  // end marker in place of two data bytes.
  const std::string clean = fixture::Encode(fixture::Noise(64, 64, 3), {.progressive = false});
  std::string cut = clean.substr(0, clean.size() / 2);
  std::string marker = clean;
  marker.replace(clean.size() / 2, 2, "\xFF\xD9");  // an end marker in the middle of the data
  for (const auto& [name, bytes] :
       {std::pair{"cut short", cut}, std::pair{"stray marker", marker}}) {
    SCOPED_TRACE(name);
    const std::string file = Write("in.jpg", bytes);
    CPicture picture;
    // Load reads only the headers, so the damage shows first when Save decodes the pixels. A
    // transform asked for before that still succeeds.
    ASSERT_TRUE(picture.Load(file.c_str())) << "the headers are sound";
    EXPECT_TRUE(picture.Rotate90Clockwise());
    // The failed save also leaves the picture invalid.
    EXPECT_FALSE(picture.Save(file.c_str(), CPicture::kTypeJpeg));
    EXPECT_FALSE(picture.IsValid());
    EXPECT_EQ(fixture::ReadFile(file), bytes);
  }
  // Only in.jpg remains in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1)
      << "no temporary file left behind";
}

TEST_F(PictureTest, FailedWriteLeavesTheTargetAsItWas) {
  const std::string original = fixture::Encode(fixture::Noise(300, 200, 3));
  const std::string file = Write("in.jpg", original);
  CPicture picture;
  ASSERT_TRUE(picture.Load(file.c_str()));
  picture.SetJpegQuality(99);

  // The file-size limit makes writes fail part-way, as a full disk would.
  bool saved = false;
  {
    // Under the limit, writes fail part-way. The scope lifts the limit again so the retry below
    // can succeed.
    const ScopedFileSizeLimit limit(4096);
    saved = picture.Save(file.c_str(), CPicture::kTypeJpeg);
  }

  EXPECT_FALSE(saved);
  EXPECT_EQ(fixture::ReadFile(file), original);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1)
      << "no temporary file left behind";
  // The retry succeeds, so the failed save kept the loaded picture.
  EXPECT_TRUE(picture.Save(file.c_str(), CPicture::kTypeJpeg)) << "the picture is still there";
}

TEST_F(PictureTest, ReplacesAFileKeepingItsPermissionsButNotAReadOnlyOne) {
  const std::string bytes = fixture::Encode(fixture::Noise(16, 16, 3));
  const std::string file = Write("in.jpg", bytes);
  CPicture picture;
  ASSERT_TRUE(picture.Load(file.c_str()));

  // Permissions 0640 survive the replacement, while a 0444 file is refused and left as it was.
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(picture.Save(file.c_str(), CPicture::kTypeJpeg));
  struct stat info {};
  stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  const std::string readOnly = Write("ro.jpg", bytes);
  chmod(readOnly.c_str(), 0444);
  EXPECT_FALSE(picture.Save(readOnly.c_str(), CPicture::kTypeJpeg));
  EXPECT_EQ(fixture::ReadFile(readOnly), bytes);

  // Type 2 is refused. A path that does not exist yet is created and decodes.
  EXPECT_FALSE(picture.Save(file.c_str(), 2)) << "only JPEG is written";
  const std::string fresh = dir_.folder() + "new.jpg";
  EXPECT_TRUE(picture.Save(fresh.c_str(), CPicture::kTypeJpeg));
  EXPECT_TRUE(fixture::Decode(fixture::ReadFile(fresh)).has_value());
}

}  // namespace

namespace {

// A progressive picture needs all its DCT coefficients while it is decoded; they count in
// the memory bound, and libjpeg is held to what the pixels leave of it.
TEST_F(PictureTest, AProgressivePictureCountsItsCoefficientsInTheMemoryBound) {
  // A small progressive picture whose frame size is then rewritten. At the full pixel limit its
  // coefficients push it over the bound, while half the height fits.
  const std::string small = fixture::Encode(fixture::Noise(16, 16, 3), {.progressive = true});
  const struct {
    const char* name;
    std::string bytes;
    bool loads;
  } cases[] = {
      {"baseline at the pixel limit",
       fixture::WithFrameSize(fixture::Encode(fixture::Noise(16, 16, 3)), 16384, 16384), true},
      {"progressive at the pixel limit", fixture::WithFrameSize(small, 16384, 16384), false},
      {"progressive at half the limit", fixture::WithFrameSize(small, 16384, 8192), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPicture picture;
    EXPECT_EQ(picture.Load(Write("IMG.JPG", c.bytes).c_str()), c.loads);
  }

  const std::string file =
      Write("P.JPG", fixture::Encode(fixture::Noise(256, 256, 3), {.progressive = true}));
  const fileio::UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
  JpegHeader header;
  ASSERT_TRUE(ReadJpegHeader(fd.Get(), &header));
  EXPECT_TRUE(header.progressive);
  // For 4:2:0, the luma plane plus two quarter-size chroma planes give 1.5 samples a pixel: 256 ×
  // 256 × 1.5 = 98304 samples, and at 2 bytes each that is 196608 bytes.
  EXPECT_EQ(header.coefficientBytes, 256u * 256u * 3u / 2u * 2u) << "4:2:0, 2 bytes a sample";
  std::vector<std::uint8_t> pixels(256 * 256 * 3);
  // With half the coefficient bytes as its bound the decode fails, and with the full amount plus
  // 64 KiB it succeeds.
  EXPECT_FALSE(DecodeJpeg(fd.Get(), header, pixels.data(), 256 * 3, header.coefficientBytes / 2));
  EXPECT_TRUE(
      DecodeJpeg(fd.Get(), header, pixels.data(), 256 * 3, header.coefficientBytes + (64 << 10)));
}

}  // namespace
