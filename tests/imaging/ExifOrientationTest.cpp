/*
 * Checks the EXIF orientation mapping. TransformsForExifOrientation gives nothing outside 1 to 8
 * and an empty list for 1. For each orientation in the oracle table, applying the listed
 * transforms in order to a loaded picture must produce the upright image the oracle describes. The
 * result is compared pixel by pixel with a direct decode of the stored file.
 */
#include "imaging/ExifOrientation.h"

#include <gtest/gtest.h>

#include "JpegFixture.h"
#include "OrientationOracle.h"
#include "TempDir.h"
#include "imaging/Picture.h"

using namespace imaging;

namespace {

using fixture::Pixels;
using orientation_oracle::kOrientations;
using orientation_oracle::Orientation;

TEST(ExifOrientation, OnlyValuesOneToEightHaveTransformsAndOneHasNone) {
  for (const int value : {-1, 0, 9, 65535})
    EXPECT_FALSE(TransformsForExifOrientation(value)) << value;
  ASSERT_TRUE(TransformsForExifOrientation(1));
  EXPECT_TRUE(TransformsForExifOrientation(1)->empty());
}

TEST(ExifOrientation, EachValuesTransformsHaveTheCorrectingNetEffect) {
  TempDir dir;
  // The 37 by 20 picture is not square, so a wrong swap of width and height shows up as a size
  // mismatch.
  const std::string file = dir.write("p.jpg", fixture::Encode(fixture::Noise(37, 20, 3))).string();
  const Pixels stored = *fixture::Decode(fixture::ReadFile(file));
  // The correction's net effect: upright pixel (x, y) comes from the stored one the
  // orientation names.
  for (const Orientation& effect : kOrientations) {
    SCOPED_TRACE(effect.value);
    const auto transforms = TransformsForExifOrientation(effect.value);
    ASSERT_TRUE(transforms);
    CPicture picture;
    ASSERT_TRUE(picture.Load(file.c_str()));
    // The transforms are applied in the order the list gives, since the order changes the outcome.
    for (const PictureTransform transform : *transforms) ASSERT_TRUE(picture.Transform(transform));
    ASSERT_EQ(picture.GetWidth(), effect.swapsSides ? stored.height : stored.width);
    ASSERT_EQ(picture.GetHeight(), effect.swapsSides ? stored.width : stored.height);
    for (int y = 0; y < picture.GetHeight(); ++y) {
      const std::uint8_t* row = picture.GetRow(y);
      ASSERT_NE(row, nullptr);
      for (int x = 0; x < picture.GetWidth(); ++x) {
        // The oracle maps each upright pixel to the stored pixel it must equal. Its 3 bytes at x*3
        // in the row are then compared.
        const auto [sx, sy] = effect.stored(x, y, stored.width, stored.height);
        ASSERT_TRUE(std::equal(row + x * 3, row + x * 3 + 3, stored.at(sx, sy)))
            << "pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
