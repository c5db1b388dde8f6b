#pragma once

#include <cstddef>

/// Asks the processor to bring the memory from `begin` to `end` into its cache, line by line,
/// without waiting for it: for data another thread wrote, which the caller is about to read,
/// so that the lines travel together rather than one miss after another.
inline void PrefetchLines(const void* begin, const void* end) {
  constexpr std::size_t kCacheLine = 64;
  const char* line = static_cast<const char*>(begin);
  for (; line < static_cast<const char*>(end); line += kCacheLine) __builtin_prefetch(line);
  // The last line, when `begin` did not start one.
  if (begin != end) __builtin_prefetch(static_cast<const char*>(end) - 1);
}
