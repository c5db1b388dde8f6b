#include "OrientationAdjuster.h"

// Pictures are kept as the camera wrote them until the adjustment is built.
bool COrientationAdjuster::Adjust(const char* /*path*/) { return true; }
