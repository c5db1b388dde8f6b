// Turns pictures upright the way a transfer does, for bench/orientation/run.sh. It calls the
// adjustment behind CCameraSession::AdjustOrientation directly (the session only forwards
// to it), and links only the adjuster and the imaging kit, so the process
// loads no window system and the figures (time and peak memory) are the adjustment's own.
//   bench_orientation FILE           adjusts one file (the whole-process measurement)
//   bench_orientation --series FILE...  adjusts each file in turn and prints the time per
//                                       picture, in milliseconds, as the program sees it
#include <chrono>
#include <cstdio>
#include <cstring>

#include "OrientationAdjuster.h"

int main(int argc, char** argv) {
  if (argc == 2) return COrientationAdjuster::Adjust(argv[1]) ? 0 : 1;
  if (argc < 3 || std::strcmp(argv[1], "--series") != 0) {
    std::fprintf(stderr, "usage: %s FILE | --series FILE...\n", argv[0]);
    return 2;
  }
  int failed = 0;
  double slowest = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 2; i < argc; ++i) {
    const auto before = std::chrono::steady_clock::now();
    if (!COrientationAdjuster::Adjust(argv[i])) ++failed;
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - before;
    if (took.count() > slowest) slowest = took.count();
  }
  const std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - start;
  std::printf("%d pictures, %.1f ms per picture, slowest %.1f ms, %d failed\n", argc - 2,
              total.count() / (argc - 2), slowest, failed);
  return failed == 0 ? 0 : 1;
}
