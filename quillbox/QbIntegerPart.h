#pragma once

#include <climits>
#include <cmath>

/// Integer part of a value, truncated toward zero, as the numeric classes print and
/// evaluate it. Values beyond the int range saturate and NaN gives 0, so the conversion
/// is defined for every double. Internal to the library.
inline int QbIntegerPart(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}
