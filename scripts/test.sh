#!/usr/bin/env bash
# Sets up everything, then builds and runs every test: the normal build, the
# AddressSanitizer/UndefinedBehaviorSanitizer build, and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

for preset in dev asan; do
  echo "== build and test: $preset"
  scripts/build.sh "$preset"
  ctest --preset "$preset" -j2 --output-on-failure
done

if [[ -x fuzz/run.sh ]]; then
  echo "== fuzz"
  fuzz/run.sh
fi
