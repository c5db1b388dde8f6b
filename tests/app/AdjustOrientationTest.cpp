/*
 * Tests CCameraSession::AdjustOrientation by checking that the JPEG file it is given comes out
 * turned upright as its EXIF orientation says. Pictures of flat 16-pixel blocks show where each
 * block lands for every orientation in kOrientations, and a smooth picture is compared with
 * jpegtran's lossless turns, or by PSNR where jpegtran finds no exact turn. Other tests check that
 * the metadata segments, XMP and thumbnail come out consistent, and that files with nothing to do
 * or with unusable data stay byte for byte as written. Huge, special and padded files, bad paths
 * and a failed write must end without damage or leftover files. The last test compares real photos
 * when the test data is there.
 */
#include "CameraSession.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
      // For example, with 5 columns the pixel (40, 20) lies in block (2, 1), which has index 1 * 5
      // + 2 = 7.
      const int index = (y / kBlock) * columns + x / kBlock;
      std::uint8_t* p = pixels.at(x, y);
      if (components == 1) {
        // Grey blocks step by 14 levels, so 15 blocks span 20 to 216.
        p[0] = static_cast<std::uint8_t>(20 + index * 14);
      } else {
        // Bits 0 and 1 of the index pick a high or low red and green, and the rest steps blue by
        // 70: index 7 gives 230, 230, 95.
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
  // Each check runs once for a colour picture and once for a single-channel one.
  for (const int components : {3, 1}) {
    const Pixels stored = Blocks(kColumns, kRows, components);
    for (const Orientation& o : kOrientations) {
      SCOPED_TRACE("orientation " + std::to_string(o.value) + ", components " +
                   std::to_string(components));
      const std::string file = Write("IMG.JPG", JpegWithOrientation(stored, o.value));
      ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));

      const auto upright = fixture::Decode(fixture::ReadFile(file));
      ASSERT_TRUE(upright);
      // Orientations that swap the sides also swap the block counts, so 5 x 3 becomes 3 x 5.
      const int columns = o.swapsSides ? kRows : kColumns;
      const int rows = o.swapsSides ? kColumns : kRows;
      ASSERT_EQ(upright->width, columns * kBlock);
      ASSERT_EQ(upright->height, rows * kBlock);
      ASSERT_EQ(upright->components, components) << "grey stays grey";
      for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
          // o.stored gives the stored block that should appear at each upright block; block
          // centres are compared, away from the edges the JPEG blurs.
          const auto [sx, sy] = o.stored(bx, by, kColumns, kRows);
          EXPECT_TRUE(SameColour(upright->at(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2),
                                 stored.at(sx * kBlock + kBlock / 2, sy * kBlock + kBlock / 2),
                                 components))
              << "block " << bx << "," << by << " should be stored block " << sx << "," << sy;
        }
    }
  }
}

// A smooth picture: a re-encoded copy stays close to it, so a PSNR tells a turn done
// right from a misplaced block.
Pixels Smooth(int width, int height, int components) {
  Pixels pixels{width, height, components, {}};
  pixels.data.resize(static_cast<std::size_t>(width * height * components));
  // Channels shift the wave so they differ, and x % 7 - y % 5 adds fine detail; values stay
  // between 34 and 224, so the cast never wraps.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        pixels.at(x, y)[c] = static_cast<std::uint8_t>(
            128 + 90 * std::sin((x + 3 * c) / 9.0) * std::cos((y - 2 * c) / 13.0) + x % 7 - y % 5);
  return pixels;
}

double Psnr(const Pixels& a, const Pixels& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    const double d = double(a.data[i]) - double(b.data[i]);
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.data.size());
  // Identical pictures would divide by zero, so they get 99; an MSE of 2 gives 10 * log10(65025 /
  // 2), about 45.1 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

Pixels Upright(const Pixels& stored, const Orientation& o) {
  Pixels upright{o.swapsSides ? stored.height : stored.width,
                 o.swapsSides ? stored.width : stored.height,
                 stored.components,
                 {}};
  // The sides may swap, but width times height stays the same, so the sample count does too.
  upright.data.resize(stored.data.size());
  for (int y = 0; y < upright.height; ++y)
    for (int x = 0; x < upright.width; ++x) {
      // Each upright pixel takes the stored pixel that the orientation maps to it, the same
      // mapping the block test checks.
      const auto [sx, sy] = o.stored(x, y, stored.width, stored.height);
      std::copy_n(stored.at(sx, sy), stored.components, upright.at(x, y));
    }
  return upright;
}

// jpegtran's switches for the turn each orientation needs.
const char* JpegtranTurn(int orientation) {
  // Values not listed, 8 among them, get -rotate 270.
  switch (orientation) {
    case 2:
      return "-flip horizontal";
    case 3:
      return "-rotate 180";
    case 4:
      return "-flip vertical";
    case 5:
      return "-transpose";
    case 6:
      return "-rotate 90";
    case 7:
      return "-transverse";
    default:
      return "-rotate 270";
  }
}

// The same turn by libjpeg-turbo's own tool; nothing when it finds no exact transform.
std::optional<std::string> JpegtranPerfect(const TempDir& dir, const std::string& jpeg,
                                           int orientation) {
  const std::string in = dir.folder() + "jpegtran-in.jpg", out = dir.folder() + "jpegtran-out.jpg";
  fixture::WriteFile(in, jpeg);
  // -perfect makes jpegtran fail rather than drop edge blocks it cannot turn, so no result means
  // no exact transform exists.
  const std::string command = std::string("jpegtran -perfect ") + JpegtranTurn(orientation) +
                              " -outfile '" + out + "' '" + in + "' 2>/dev/null";
  // Only exit status 0 counts, and jpegtran's error text is discarded.
  const bool ok = std::system(command.c_str()) == 0;
  // The input and output files are removed whatever the outcome.
  std::filesystem::remove(in);
  std::optional<std::string> result;
  if (ok) result = fixture::ReadFile(out);
  std::filesystem::remove(out);
  return result;
}

TEST_F(AdjustOrientationTest, TurnsWithoutLossWhereJpegtranCanAndCloselyElsewhere) {
  if (std::system("command -v jpegtran >/dev/null") != 0)
    GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is needed to compare";
  const struct {
    const char* name;
    int components, h, v;
  } samplings[] = {{"4:2:0", 3, 2, 2}, {"4:2:2", 3, 2, 1}, {"4:4:4", 3, 1, 1}, {"grey", 1, 1, 1}};
  int exact = 0, inexact = 0;
  for (const auto& sampling : samplings)
    for (const bool progressive : {false, true})
      for (const auto& [width, height] : {std::pair{64, 48}, std::pair{61, 45}}) {
        const Pixels stored = Smooth(width, height, sampling.components);
        // original has no EXIF; jpegtran turns it, and decoded is made from it.
        const std::string original = fixture::Encode(stored, {.quality = 92,
                                                              .progressive = progressive,
                                                              .hSampling = sampling.h,
                                                              .vSampling = sampling.v});
        const auto decoded = fixture::Decode(original);
        ASSERT_TRUE(decoded);
        for (const Orientation& o : kOrientations) {
          SCOPED_TRACE(std::string(sampling.name) + (progressive ? " progressive " : " baseline ") +
                       std::to_string(width) + "x" + std::to_string(height) + ", orientation " +
                       std::to_string(o.value));
          const std::string bytes = JpegWithOrientation(stored, o.value,
                                                        {.quality = 92,
                                                         .progressive = progressive,
                                                         .hSampling = sampling.h,
                                                         .vSampling = sampling.v});
          const std::string file = Write("IMG.JPG", bytes);
          ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));
          const std::string result = fixture::ReadFile(file);
          const auto upright = fixture::Decode(result);
          ASSERT_TRUE(upright);
          // jpegtran turns the same picture; when it succeeds, the adjusted file must decode to
          // exactly its pixels and grow by at most 300 bytes.
          const auto reference = JpegtranPerfect(dir_, original, o.value);
          if (reference) {
            ++exact;
            EXPECT_EQ(upright->data, fixture::Decode(*reference)->data) << "same coefficients";
            EXPECT_LE(result.size(), bytes.size() + 300);
          } else {
            ++inexact;
            ASSERT_EQ(upright->width, o.swapsSides ? height : width);
            // Otherwise the first decode is turned in memory for comparison; 45 dB allows one more
            // generation of loss but not a misplaced block.
            EXPECT_GE(Psnr(*upright, Upright(*decoded, o)), 45.0);
          }
        }
      }
  // Both branches must have run, so neither comparison goes untested.
  EXPECT_GT(exact, 0);
  EXPECT_GT(inexact, 0);
}

// The camera's metadata, thumbnail included, as a camera writes it: only what the turn
// changes differs afterwards.
TEST_F(AdjustOrientationTest, KeepsEverySegmentInOrderAndMakesTheMetadataUpright) {
  constexpr int kThumbColumns = 4, kThumbRows = 2;
  const Pixels thumbnailPixels = Blocks(kThumbColumns, kThumbRows, 3);
  // The camera's APP1 is built from the same parts each time, so the block expected after the turn
  // is this builder called with orientation 1 and the sides swapped.
  const auto camera = [&](std::uint16_t orientation, std::uint32_t width, std::uint32_t height,
                          const std::string& thumbnail) {
    exif_fixture::ExifBuilder exif(false);
    exif.Ascii(271, "Canon").Ascii(272, "Canon EOS 5D").Short(274, orientation);
    exif.Ascii(306, "2024:05:06 07:08:09");
    exif.Ascii(36867, "2024:05:06 07:08:09", exif_fixture::Ifd::Exif);
    exif.Long(40962, width).Long(40963, height);
    exif.MakerNote(exif_fixture::CanonMakerNote(exif.endian(), {1, 2, 3}, "Firmware 1.0", "Owner"));
    exif.Thumbnail(thumbnail);
    return exif.App1();
  };
  const std::string thumbnail = fixture::Encode(thumbnailPixels);
  const std::string icc =
      exif_fixture::Segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "profile bytes");
  const std::string xmp = exif_fixture::Segment(
      0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                "<x:xmpmeta><rdf:Description tiff:Orientation=\"6\" tiff:Make=\"Canon\"/>"
                "<tiff:Orientation>6</tiff:Orientation></x:xmpmeta>");
  const std::string comment = exif_fixture::Segment(0xFE, "a comment");
  // An APP0 from the encoder would be counted among the kept segments, so the picture is encoded
  // without one and exactly four are expected.
  const std::string picture = fixture::Encode(Blocks(4, 3, 3), {.jfif = false});
  const std::string bytes =
      picture.substr(0, 2) + camera(6, 64, 48, thumbnail) + icc + xmp + comment + picture.substr(2);
  const std::string file = Write("IMG.JPG", bytes);
  ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));

  const auto segments = fixture::Segments(fixture::ReadFile(file));
  std::vector<fixture::Segment> kept;
  for (const auto& s : segments)
    if ((s.marker >= 0xE0 && s.marker <= 0xEF) || s.marker == 0xFE) kept.push_back(s);
  ASSERT_EQ(kept.size(), 4u) << "EXIF, ICC, XMP and comment, nothing added";
  // substr(4) drops the marker and length bytes in front of a segment, leaving its payload.
  EXPECT_EQ(kept[1].payload, icc.substr(4));
  // Both forms of the XMP orientation must read 1 afterwards, with the rest of the packet
  // unchanged.
  EXPECT_EQ(kept[2].payload,
            std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                "<x:xmpmeta><rdf:Description tiff:Orientation=\"1\" tiff:Make=\"Canon\"/>"
                "<tiff:Orientation>1</tiff:Orientation></x:xmpmeta>");
  EXPECT_EQ(kept[3].payload, comment.substr(4));

  // The thumbnail stays at the end of the EXIF block; with it, the block is the camera's
  // with orientation 1 and the pixel sides swapped, byte for byte.
  const std::string& exif = kept[0].payload;
  // The thumbnail starts where it did in the camera's block, whose 4 header bytes and thumbnail
  // are taken off its whole size.
  const std::size_t thumbnailAt = camera(6, 64, 48, thumbnail).size() - 4 - thumbnail.size();
  ASSERT_LT(thumbnailAt, exif.size());
  const std::string turnedThumbnail = exif.substr(thumbnailAt);
  // Comparing with a rebuilt block that holds the turned thumbnail checks every other byte,
  // including the swapped pixel sizes.
  EXPECT_EQ(exif, camera(1, 48, 64, turnedThumbnail).substr(4));

  const auto upright = fixture::Decode(turnedThumbnail);
  ASSERT_TRUE(upright);
  // Orientation 6 swaps the sides, so the 4 x 2 block thumbnail decodes 2 blocks wide and 4 high.
  ASSERT_EQ(upright->width, kThumbRows * kBlock);
  ASSERT_EQ(upright->height, kThumbColumns * kBlock);
  const Orientation& six = kOrientations[4];
  for (int by = 0; by < kThumbColumns; ++by)
    for (int bx = 0; bx < kThumbRows; ++bx) {
      const auto [sx, sy] = six.stored(bx, by, kThumbColumns, kThumbRows);
      EXPECT_TRUE(SameColour(upright->at(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2),
                             thumbnailPixels.at(sx * kBlock + kBlock / 2, sy * kBlock + kBlock / 2),
                             3))
          << "thumbnail block " << bx << "," << by;
    }
}

// A thumbnail whose size fits no block-wise turn is encoded again, upright.
TEST_F(AdjustOrientationTest, TurnsAThumbnailOfAnyShape) {
  const Pixels thumbnailPixels = Blocks(3, 2, 3);
  exif_fixture::ExifBuilder exif(true);
  exif.Short(274, 3).Thumbnail(fixture::Encode(
      [&] {
        Pixels p = thumbnailPixels;  // 48 x 32, cut to 44 x 30: partial MCUs on both sides
        Pixels cut{44, 30, 3, {}};
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 44; ++x) cut.data.insert(cut.data.end(), p.at(x, y), p.at(x, y) + 3);
        return cut;
      }(),
      {.jfif = false}));
  const std::string file =
      Write("IMG.JPG", fixture::WithSegment(fixture::Encode(Blocks(2, 2, 3)), exif.App1()));
  ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));
  const auto segments = fixture::Segments(fixture::ReadFile(file));
  const auto app1 = std::find_if(segments.begin(), segments.end(),
                                 [](const auto& s) { return s.marker == 0xE1; });
  ASSERT_NE(app1, segments.end());
  // The thumbnail is found by its start-of-image bytes inside the APP1 payload.
  const std::size_t start = app1->payload.find("\xFF\xD8\xFF");
  ASSERT_NE(start, std::string::npos);
  const auto upright = fixture::Decode(app1->payload.substr(start));
  ASSERT_TRUE(upright);
  // The width stays 44 because a 180-degree turn keeps the sides.
  ASSERT_EQ(upright->width, 44);
  // Rotated 180 degrees: the top-left corner shows the stored picture's bottom-right one.
  EXPECT_TRUE(SameColour(upright->at(2, 2), thumbnailPixels.at(41, 27), 3));
  // Upright pixel (x, y) shows stored pixel (43 - x, 29 - y), so (2, 2) and (41, 27) trade places,
  // each inside a corner block.
  EXPECT_TRUE(SameColour(upright->at(41, 27), thumbnailPixels.at(2, 2), 3));
}

TEST_F(AdjustOrientationTest, LeavesFilesItHasNothingToDoWithOrCannotDecode) {
  const Pixels stored = Blocks(2, 2, 3);
  const std::string plain = fixture::Encode(stored);
  std::string corrupt = JpegWithOrientation(stored, 6);
  corrupt.resize(corrupt.size() - 200);  // picture data cut short, headers intact
  // result is what AdjustOrientation must return; in every case the file must stay as written.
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
  // Each case rewrites the same IMG.JPG, so exactly one entry is expected in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1)
      << "no temporary file left behind";
}

TEST_F(AdjustOrientationTest, HostileFilesAreNeitherReadWholeNorDecoded) {
  // A 3 GB movie (sparse, so it costs nothing here) and a FIFO are left after their first
  // bytes; a header that claims 40000 x 40000 pixels is refused before decoding.
  const std::string movie = Write("MVI_0001.MOV",
                                  "\0\0\0\x14"
                                  "ftypqt  ");
  // truncate extends the 12-byte file to 3 GB of holes; the size check afterwards shows it was
  // neither rewritten nor shortened.
  ASSERT_EQ(truncate(movie.c_str(), off_t{3} << 30), 0);
  // A file that is not a JPEG counts as nothing to do and succeeds.
  EXPECT_TRUE(session_.AdjustOrientation(movie.c_str()));
  EXPECT_EQ(std::filesystem::file_size(movie), std::uintmax_t{3} << 30);

  const std::string fifo = dir_.folder() + "IMG_0002.JPG";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No process writes to this FIFO, so the test finishes only if the call returns without waiting
  // for data.
  EXPECT_TRUE(session_.AdjustOrientation(fifo.c_str()));

  const std::string huge =
      fixture::WithSegment(fixture::WithFrameSize(fixture::Encode(Blocks(2, 2, 3)), 40000, 40000),
                           fixture::ExifSegment(6));
  const std::string file = Write("IMG_0003.JPG", huge);
  // The oversized frame must be refused, and the file must stay byte for byte as written.
  EXPECT_FALSE(session_.AdjustOrientation(file.c_str()));
  EXPECT_EQ(fixture::ReadFile(file), huge);

  // A small picture in front of 20 MB of other data: only the picture is read and turned;
  // what follows it is copied after the turned picture as it was.
  const std::string front = JpegWithOrientation(Blocks(2, 2, 3), 6);
  const std::string padded = Write("IMG_0004.JPG", front);
  // The file is extended with zero bytes after the picture, up to 20 MB.
  ASSERT_EQ(truncate(padded.c_str(), off_t{20} << 20), 0);
  EXPECT_TRUE(session_.AdjustOrientation(padded.c_str()));
  const std::string after = fixture::ReadFile(padded);
  // The bytes after the end-of-image marker must number 20 MB less the picture's original size,
  // and the next check requires them all to be zero.
  EXPECT_EQ(after.size() - after.find("\xFF\xD9") - 2, (std::size_t{20} << 20) - front.size());
  EXPECT_EQ(after.find_first_not_of('\0', after.find("\xFF\xD9") + 2), std::string::npos);
}

TEST_F(AdjustOrientationTest, RefusesPathsThatAreNullEmptyOrTooLong) {
  EXPECT_FALSE(session_.AdjustOrientation(nullptr));
  EXPECT_FALSE(session_.AdjustOrientation(""));
  // 260 characters: refused before the file is looked at, though it exists.
  const std::string folder = dir_.folder();
  // The name fills the path out to exactly 260 characters.
  const std::string name(260 - folder.size(), 'a');
  const std::string bytes = JpegWithOrientation(Blocks(2, 1, 3), 6);
  const std::string file = Write(name, bytes);
  ASSERT_EQ(file.size(), 260u);
  EXPECT_FALSE(session_.AdjustOrientation(file.c_str()));
  EXPECT_EQ(fixture::ReadFile(file), bytes);
}

// A failed save leaves the downloaded picture whole, not cut off where writing stopped.
TEST_F(AdjustOrientationTest, FailedSaveLeavesThePictureAsDownloaded) {
  // The rewrite must need more than the 8192-byte limit set below, and noise keeps the picture
  // from compressing small.
  const std::string bytes = JpegWithOrientation(fixture::Noise(320, 240, 3), 6);
  const std::string file = Write("IMG.JPG", bytes);

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
  // test process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 8192;  // writes beyond this fail, as on a full disk
  setrlimit(RLIMIT_FSIZE, &small);
  const bool adjusted = session_.AdjustOrientation(file.c_str());
  // The limit and the handler are restored before any check, so a failing check cannot leave them
  // changed.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(adjusted);
  EXPECT_EQ(fixture::ReadFile(file), bytes);
  // Nothing written before the failure is left next to the picture.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

// Real camera pictures: the small set holds one scene stored with every orientation; once
// adjusted, each must look like the upright one (compared on a coarse grid of averages,
// which JPEG generations do not disturb), and clearly unlike it turned by 180 degrees.
std::vector<double> Thumbnail(const Pixels& p, int cells) {
  // There is one sum for each cell and channel, and pixel (x, y) falls in cell (x * cells / width,
  // y * cells / height): with width 640 and 8 cells, x = 100 is in cell 1.
  std::vector<double> cellsOut(static_cast<std::size_t>(cells * cells * 3), 0.0);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      for (int c = 0; c < 3; ++c)
        cellsOut[static_cast<std::size_t>(
            ((y * cells / p.height) * cells + x * cells / p.width) * 3 + c)] += p.at(x, y)[c];
  // Dividing by the average number of pixels per cell turns the sums into cell averages.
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
  // The mean absolute difference over all cells and channels.
  return sum / static_cast<double>(a.size());
}

const std::filesystem::path kOrientationPhotos =
    std::filesystem::path(QB_TESTDATA_DIR) / "photos" / "orientation";

// Both sets hold one scene stored with every orientation; the larger one keeps the
// orientation in IFD0 without an Exif sub-directory.
TEST_F(AdjustOrientationTest, RealPicturesComeOutTheSameWayUp) {
  if (!std::filesystem::is_directory(kOrientationPhotos / "small"))
    GTEST_SKIP() << "no test photos at " << kOrientationPhotos;
  for (const std::string shape : {"small/landscape", "small/portrait", "Landscape", "Portrait"}) {
    const auto upright =
        fixture::Decode(fixture::ReadFile((kOrientationPhotos / (shape + "_1.jpg")).string()));
    ASSERT_TRUE(upright);
    const auto reference = Thumbnail(*upright, 8);
    for (int value = 2; value <= 8; ++value) {
      const std::string name = shape + "_" + std::to_string(value) + ".jpg";
      SCOPED_TRACE(name);
      const std::string file = dir_.folder() + "IMG.JPG";
      // The previous copy is removed first because copy_file fails when the target exists.
      std::filesystem::remove(file);
      std::filesystem::copy_file(kOrientationPhotos / name, file);
      // The copy may lack write permission, and AdjustOrientation must rewrite it.
      std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add);
      ASSERT_TRUE(session_.AdjustOrientation(file.c_str()));
      const auto adjusted = fixture::Decode(fixture::ReadFile(file));
      ASSERT_TRUE(adjusted);
      ASSERT_EQ(adjusted->width, upright->width);
      ASSERT_EQ(adjusted->height, upright->height);
      const double difference = MeanDifference(Thumbnail(*adjusted, 8), reference);
      // turned is the adjusted picture rotated by 180 degrees in memory.
      Pixels turned = *adjusted;
      for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x)
          std::copy_n(adjusted->at(turned.width - 1 - x, turned.height - 1 - y), 3,
                      turned.at(x, y));
      const double turnedDifference = MeanDifference(Thumbnail(turned, 8), reference);
      EXPECT_LT(difference, 6.0);
      // The upright result must be at least five times closer than its 180-degree turn: a
      // difference of 2 needs the turned one above 10.
      EXPECT_GT(turnedDifference, 5 * difference) << difference;
    }
  }
}

}  // namespace
