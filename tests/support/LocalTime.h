#pragma once

#include <ctime>

/// The local date and time now, as the C library gives it.
inline std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}
