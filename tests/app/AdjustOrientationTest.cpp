#include "CameraSession.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "JpegFixture.h"
#include "OrientationOracle.h"
#include "TempDir.h"

namespace {

using fixture::Pixels;
using orientation_oracle::kOrientations;
using orientation_oracle::Orientation;

constexpr int kBlock = 16;  // one 4:2:0 MCU, so every block keeps its flat colour

// A picture of flat-colour blocks, each colour told apart from the others even after JPEG
// loss; block (bx, by) has colour index by * columns + bx.
Pixels Blocks(int columns, int rows, int components) {
  Pixels pixels{columns * kBlock, rows * kBlock, components, {}};
  pixels.data.resize(static_cast<std::size_t>(pixels.width * pixels.height * components));
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) {
      const int index = (y / kBlock) * columns + x / kBlock;
      std::uint8_t* p = pixels.at(x, y);
      if (components == 1) {
        p[0] = static_cast<std::uint8_t>(20 + index * 14);
      } else {
        p[0] = static_cast<std::uint8_t>((index & 1) ? 230 : 25);
        p[1] = static_cast<std::uint8_t>((index & 2) ? 230 : 25);
        p[2] = static_cast<std::uint8_t>(25 + (index >> 2) * 70);
      }
    }
  return pixels;
}

bool SameColour(const std::uint8_t* a, const std::uint8_t* b, int components) {
  for (int c = 0; c < components; ++c)
    if (std::abs(int{a[c]} - int{b[c]}) > 12) return false;
  return true;
}

std::string JpegWithOrientation(const Pixels& pixels, std::optional<int> orientation,
                                const fixture::EncodeOptions& options = {}) {
  return fixture::WithSegment(fixture::Encode(pixels, options), fixture::ExifSegment(orientation));
}

class AdjustOrientationTest : public ::testing::Test {
protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return dir_.write(name, bytes).string();
  }
  CCameraSession session_;
  TempDir dir_;
};

TEST_F(AdjustOrientationTest, PutsEveryBlockWhereTheOrientationSays) {
  constexpr int kColumns = 5, kRows = 3;
  for (const int components : {3, 1}) {
    const Pixels stored = Blocks(kColumns, kRows, components);
    for (const Orientation& o : kOrientations) {
      SCOPED_TRACE("orientation " + std::to_string(o.value) + ", components " +
                   std::to_string(components));
      const std::string file = Write("IMG.JPG", JpegWithOrientation(stored, o.value));
      ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));

      const auto upright = fixture::Decode(fixture::ReadFile(file));
      ASSERT_TRUE(upright);
      const int columns = o.swapsSides ? kRows : kColumns;
      const int rows = o.swapsSides ? kColumns : kRows;
      ASSERT_EQ(upright->width, columns * kBlock);
      ASSERT_EQ(upright->height, rows * kBlock);
      ASSERT_EQ(upright->components, components) << "grey stays grey";
      for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
          const auto [sx, sy] = o.stored(bx, by, kColumns, kRows);
          EXPECT_TRUE(SameColour(upright->at(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2),
                                 stored.at(sx * kBlock + kBlock / 2, sy * kBlock + kBlock / 2),
                                 components))
              << "block " << bx << "," << by << " should be stored block " << sx << "," << sy;
        }
    }
  }
}

TEST_F(AdjustOrientationTest, RewritesABaselineJfifAtQuality99WithTheDensityAndNoExif) {
  const Pixels stored = Blocks(4, 2, 3);
  const std::string file =
      Write("IMG.JPG", JpegWithOrientation(stored, 6, {.densityX = 180, .densityY = 180}));
  ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));

  const std::string bytes = fixture::ReadFile(file);
  ASSERT_TRUE(fixture::Decode(bytes));
  const auto segments = fixture::Segments(bytes);
  ASSERT_GE(segments.size(), 2u);
  EXPECT_EQ(segments[1].marker, 0xE0) << "JFIF right after SOI";
  const std::string& jfif = segments[1].payload;
  ASSERT_GE(jfif.size(), 12u);
  EXPECT_EQ(jfif.substr(0, 5), std::string("JFIF\0", 5));
  EXPECT_EQ(jfif.substr(7, 5), std::string("\x01\x00\xB4\x00\xB4", 5)) << "180 x 180 dpi";

  // The quantisation tables are libjpeg's at quality 99.
  const auto reference = fixture::Segments(fixture::Encode(stored, {.quality = 99}));
  std::vector<std::string> tables, referenceTables;
  for (const auto& s : segments) {
    EXPECT_TRUE(s.marker == 0xD8 || s.marker == 0xE0 || s.marker == 0xDB || s.marker == 0xC0 ||
                s.marker == 0xC4 || s.marker == 0xDA)
        << "unexpected marker " << int(s.marker);
    if (s.marker == 0xDB) tables.push_back(s.payload);
  }
  for (const auto& s : reference)
    if (s.marker == 0xDB) referenceTables.push_back(s.payload);
  EXPECT_EQ(tables, referenceTables);
}

TEST_F(AdjustOrientationTest, LeavesFilesItHasNothingToDoWithOrCannotDecode) {
  const Pixels stored = Blocks(2, 2, 3);
  const std::string plain = fixture::Encode(stored);
  std::string corrupt = JpegWithOrientation(stored, 6);
  corrupt.resize(corrupt.size() - 200);  // picture data cut short, headers intact
  const struct {
    const char* name;
    std::string bytes;
    bool result;
  } cases[] = {
      {"orientation 1", JpegWithOrientation(stored, 1), true},
      {"no orientation tag", JpegWithOrientation(stored, std::nullopt), true},
      {"JPEG without EXIF", plain, true},
      {"movie file",
       "\0\0\0\x14"
       "ftypqt  movie data",
       true},
      {"EXIF without its sub-directory pointer",
       fixture::WithSegment(plain, fixture::ExifSegment(6, false)), true},
      {"orientation 0", JpegWithOrientation(stored, 0), false},
      {"orientation 9", JpegWithOrientation(stored, 9), false},
      {"orientation 6, picture data damaged", corrupt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Write("IMG.JPG", c.bytes);
    EXPECT_EQ(session_.AdjustOrientation(file.c_str()), c.result);
    EXPECT_EQ(fixture::ReadFile(file), c.bytes);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1)
      << "no temporary file left behind";
}

TEST_F(AdjustOrientationTest, HostileFilesAreNeitherReadWholeNorDecoded) {
  // A 3 GB movie (sparse, so it costs nothing here) and a FIFO are left after their first
  // bytes; a header that claims 40000 x 40000 pixels is refused before decoding.
  const std::string movie = Write("MVI_0001.MOV",
                                  "\0\0\0\x14"
                                  "ftypqt  ");
  ASSERT_EQ(truncate(movie.c_str(), off_t{3} << 30), 0);
  EXPECT_TRUE(session_.AdjustOrientation(movie.c_str()));
  EXPECT_EQ(std::filesystem::file_size(movie), std::uintmax_t{3} << 30);

  const std::string fifo = dir_.folder() + "IMG_0002.JPG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(session_.AdjustOrientation(fifo.c_str()));

  const std::string huge =
      fixture::WithSegment(fixture::WithFrameSize(fixture::Encode(Blocks(2, 2, 3)), 40000, 40000),
                           fixture::ExifSegment(6));
  const std::string file = Write("IMG_0003.JPG", huge);
  EXPECT_FALSE(session_.AdjustOrientation(file.c_str()));
  EXPECT_EQ(fixture::ReadFile(file), huge);

  // A small picture in front of 100 MB of other data: the EXIF reader would hold all of it.
  const std::string front = JpegWithOrientation(Blocks(2, 2, 3), 6);
  const std::string padded = Write("IMG_0004.JPG", front);
  ASSERT_EQ(truncate(padded.c_str(), off_t{100} << 20), 0);
  EXPECT_FALSE(session_.AdjustOrientation(padded.c_str()));
  EXPECT_EQ(std::filesystem::file_size(padded), std::uintmax_t{100} << 20);
}

TEST_F(AdjustOrientationTest, RefusesPathsThatAreNullEmptyOrTooLong) {
  EXPECT_FALSE(session_.AdjustOrientation(nullptr));
  EXPECT_FALSE(session_.AdjustOrientation(""));
  // 260 characters: refused before the file is looked at, though it exists.
  const std::string folder = dir_.folder();
  const std::string name(260 - folder.size(), 'a');
  const std::string bytes = JpegWithOrientation(Blocks(2, 1, 3), 6);
  const std::string file = Write(name, bytes);
  ASSERT_EQ(file.size(), 260u);
  EXPECT_FALSE(session_.AdjustOrientation(file.c_str()));
  EXPECT_EQ(fixture::ReadFile(file), bytes);
}

// A failed save leaves the downloaded picture whole, not cut off where writing stopped.
TEST_F(AdjustOrientationTest, FailedSaveLeavesThePictureAsDownloaded) {
  const std::string bytes = JpegWithOrientation(fixture::Noise(320, 240, 3), 6);
  const std::string file = Write("IMG.JPG", bytes);

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 8192;  // writes beyond this fail, as on a full disk
  setrlimit(RLIMIT_FSIZE, &small);
  const bool adjusted = session_.AdjustOrientation(file.c_str());
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(adjusted);
  EXPECT_EQ(fixture::ReadFile(file), bytes);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

// Real camera pictures: the small set holds one scene stored with every orientation; once
// adjusted, each must look like the upright one (compared on a coarse grid of averages,
// which JPEG generations do not disturb), and clearly unlike it turned by 180 degrees.
std::vector<double> Thumbnail(const Pixels& p, int cells) {
  std::vector<double> cellsOut(static_cast<std::size_t>(cells * cells * 3), 0.0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c)
        cellsOut[static_cast<std::size_t>(
            ((y * cells / p.height) * cells + x * cells / p.width) * 3 + c)] += p.at(x, y)[c];
  const double perCell = double(p.width) * p.height / (cells * cells);
  for (double& v : cellsOut) v /= perCell;
  // The upright picture of the set is a different generation, a little brighter; take the
  // mean of each channel away so only the arrangement counts.
  for (int c = 0; c < 3; ++c) {
    double mean = 0;
    for (std::size_t i = static_cast<std::size_t>(c); i < cellsOut.size(); i += 3)
      mean += cellsOut[i];
    mean /= cells * cells;
    for (std::size_t i = static_cast<std::size_t>(c); i < cellsOut.size(); i += 3)
      cellsOut[i] -= mean;
  }
  return cellsOut;
}

double MeanDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

const std::filesystem::path kOrientationPhotos =
    std::filesystem::path(QB_TESTDATA_DIR) / "photos" / "orientation";

TEST_F(AdjustOrientationTest, RealPicturesComeOutTheSameWayUp) {
  if (!std::filesystem::is_directory(kOrientationPhotos / "small"))
    GTEST_SKIP() << "no test photos at " << kOrientationPhotos;
  for (const std::string shape : {"landscape", "portrait"}) {
    const auto upright = fixture::Decode(
        fixture::ReadFile((kOrientationPhotos / "small" / (shape + "_1.jpg")).string()));
    ASSERT_TRUE(upright);
    const auto reference = Thumbnail(*upright, 8);
    for (int value = 2; value <= 8; ++value) {
      const std::string name = shape + "_" + std::to_string(value) + ".jpg";
      SCOPED_TRACE(name);
      const std::string file = dir_.folder() + name;
      std::filesystem::copy_file(kOrientationPhotos / "small" / name, file);
      std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));
      const auto adjusted = fixture::Decode(fixture::ReadFile(file));
      ASSERT_TRUE(adjusted);
      ASSERT_EQ(adjusted->width, upright->width);
      ASSERT_EQ(adjusted->height, upright->height);
      const double difference = MeanDifference(Thumbnail(*adjusted, 8), reference);
      Pixels turned = *adjusted;
      for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x)
          std::copy_n(adjusted->at(turned.width - 1 - x, turned.height - 1 - y), 3,
                      turned.at(x, y));
      const double turnedDifference = MeanDifference(Thumbnail(turned, 8), reference);
      EXPECT_LT(difference, 6.0);
      EXPECT_GT(turnedDifference, 5 * difference) << difference;
    }
  }
}

TEST_F(AdjustOrientationTest, PicturesWithoutAnExifSubDirectoryStayByteForByte) {
  if (!std::filesystem::is_directory(kOrientationPhotos))
    GTEST_SKIP() << "no test photos at " << kOrientationPhotos;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kOrientationPhotos)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".jpg") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string file = dir_.folder() + entry.path().filename().string();
    std::filesystem::copy_file(entry.path(), file);
    std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const std::string before = fixture::ReadFile(file);
    EXPECT_TRUE(session_.AdjustOrientation(file.c_str()));
    EXPECT_EQ(fixture::ReadFile(file), before);
    ++seen;
  }
  EXPECT_EQ(seen, 18);
}

}  // namespace
