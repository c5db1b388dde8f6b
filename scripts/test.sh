#!/usr/bin/env bash
# Sets up everything, then builds and runs every test: the normal build, the
# AddressSanitizer/UndefinedBehaviorSanitizer build, the optimised build (which the
# compiler's optimiser checks differently), the Debian package, and the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

passed=0
failed=0
skipped=0
for preset in dev asan release-tests; do
  echo "== build and test: $preset"
  scripts/build.sh "$preset"
  log=$(mktemp)
  status=0
  ctest --preset "$preset" -j2 --output-on-failure 2>&1 | tee "$log" || status=$?
  total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$log" | tail -1)
  failures=$(sed -nE 's/.* ([0-9]+) tests failed out of.*/\1/p' "$log" | tail -1)
  skips=$(grep -cE '^\s+[0-9]+ - .*\(Skipped\)$' "$log" || true)
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${failures:-0} - skips))
  failed=$((failed + ${failures:-0}))
  skipped=$((skipped + skips))
  if [[ $status -ne 0 ]]; then
    echo "tests: $passed passed, $failed failed, $skipped skipped"
    exit "$status"
  fi
done

echo "== package"
# The Debian packages, checked, installed into a throw-away root, used there and purged.
scripts/package.sh >/dev/null
tests/package/check-package.sh build/package

if [[ -x fuzz/run.sh ]]; then
  echo "== fuzz"
  fuzz/run.sh
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
