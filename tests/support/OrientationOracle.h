#pragma once

// Where each EXIF orientation value says the stored picture's pixels belong once the picture
// is upright, written from what the values mean rather than from the code under test.

namespace orientation_oracle {

struct Point {
  int x;
  int y;
};

/// One orientation value that moves pixels (2 to 8; 1 is upright already).
struct Orientation {
  int value;
  bool swapsSides;  ///< the upright picture is as wide as the stored one is high
  /// The stored position of upright position (x, y), for a stored picture `width` x
  /// `height`; positions may count pixels or equal blocks alike.
  Point (*stored)(int x, int y, int width, int height);
};

inline const Orientation kOrientations[] = {
    {2, false,
     [](int x, int y, int w, int) {
       return Point{w - 1 - x, y};
     }},
    {3, false,
     [](int x, int y, int w, int h) {
       return Point{w - 1 - x, h - 1 - y};
     }},
    {4, false,
     [](int x, int y, int, int h) {
       return Point{x, h - 1 - y};
     }},
    {5, true,
     [](int x, int y, int, int) {
       return Point{y, x};
     }},
    {6, true,
     [](int x, int y, int, int h) {
       return Point{y, h - 1 - x};
     }},
    {7, true,
     [](int x, int y, int w, int h) {
       return Point{w - 1 - y, h - 1 - x};
     }},
    {8, true,
     [](int x, int y, int w, int) {
       return Point{w - 1 - y, x};
     }},
};

}  // namespace orientation_oracle
