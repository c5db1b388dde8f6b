#include "ExifOrientation.h"

#include <gtest/gtest.h>

#include "JpegFixture.h"
#include "Picture.h"
#include "TempDir.h"

namespace {

using fixture::Pixels;

// What each orientation's correction does as a whole, written from the EXIF meaning of the
// values: the upright pixel (x, y) comes from stored pixel from(x, y).
struct NetEffect {
  int orientation;
  bool swapsSides;
  std::pair<int, int> (*from)(int x, int y, int width, int height);  // stored W x H
};

const NetEffect kNetEffects[] = {
    {2, false,
     [](int x, int y, int w, int) {
       return std::pair{w - 1 - x, y};
     }},
    {3, false,
     [](int x, int y, int w, int h) {
       return std::pair{w - 1 - x, h - 1 - y};
     }},
    {4, false,
     [](int x, int y, int, int h) {
       return std::pair{x, h - 1 - y};
     }},
    {5, true,
     [](int x, int y, int, int) {
       return std::pair{y, x};
     }},
    {6, true,
     [](int x, int y, int, int h) {
       return std::pair{y, h - 1 - x};
     }},
    {7, true,
     [](int x, int y, int w, int h) {
       return std::pair{w - 1 - y, h - 1 - x};
     }},
    {8, true,
     [](int x, int y, int w, int) {
       return std::pair{w - 1 - y, x};
     }},
};

TEST(ExifOrientation, OnlyValuesOneToEightHaveTransformsAndOneHasNone) {
  for (const int value : {-1, 0, 9, 65535})
    EXPECT_FALSE(TransformsForExifOrientation(value)) << value;
  ASSERT_TRUE(TransformsForExifOrientation(1));
  EXPECT_TRUE(TransformsForExifOrientation(1)->empty());
}

TEST(ExifOrientation, EachValuesTransformsHaveTheCorrectingNetEffect) {
  TempDir dir;
  const std::string file = dir.write("p.jpg", fixture::Encode(fixture::Noise(37, 20, 3))).string();
  const Pixels stored = *fixture::Decode(fixture::ReadFile(file));
  for (const NetEffect& effect : kNetEffects) {
    SCOPED_TRACE(effect.orientation);
    const auto transforms = TransformsForExifOrientation(effect.orientation);
    ASSERT_TRUE(transforms);
    CPicture picture;
    ASSERT_TRUE(picture.Load(file.c_str()));
    for (const PictureTransform transform : *transforms) ASSERT_TRUE(picture.Transform(transform));
    ASSERT_EQ(picture.GetWidth(), effect.swapsSides ? stored.height : stored.width);
    ASSERT_EQ(picture.GetHeight(), effect.swapsSides ? stored.width : stored.height);
    for (int y = 0; y < picture.GetHeight(); ++y) {
      const std::uint8_t* row = picture.GetRow(y);
      ASSERT_NE(row, nullptr);
      for (int x = 0; x < picture.GetWidth(); ++x) {
        const auto [sx, sy] = effect.from(x, y, stored.width, stored.height);
        ASSERT_TRUE(std::equal(row + x * 3, row + x * 3 + 3, stored.at(sx, sy)))
            << "pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
