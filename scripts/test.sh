#!/usr/bin/env bash
# Sets up everything, then builds and runs every test: the normal build, the
# AddressSanitizer/UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the suites
# whose code runs on several threads (the camera session, the camera SDK, the imaging kit),
# the Debian packages, whose build is the optimised build (which the compiler's optimiser
# checks differently) with every suite run against it and no compiler warning allowed, and
# the fuzz targets. Ends with how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
skipped=0
steps=()
# step NAME COMMAND...: runs COMMAND and notes how long it took.
step() {
  local name=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  local took=$((SECONDS - start))
  steps+=("$(printf '| %-26s | %2d:%02d |' "$name" $((took / 60)) $((took % 60)))")
  return "$status"
}
# count LOG: adds the results of the CTest run LOG shows to the totals.
count() {
  local total failures skips
  total=$(sed -nE 's/.*tests failed out of ([0-9]+).*/\1/p' "$1" | tail -1)
  failures=$(sed -nE 's/.* ([0-9]+) tests failed out of.*/\1/p' "$1" | tail -1)
  skips=$(grep -cE '^\s+[0-9]+ - .*\(Skipped\)$' "$1" || true)
  passed=$((passed + ${total:-0} - ${failures:-0} - skips))
  failed=$((failed + ${failures:-0}))
  skipped=$((skipped + skips))
}
report() {
  echo "== time"
  echo "| step                       |  time |"
  echo "|----------------------------|-------|"
  printf '%s\n' "${steps[@]}"
  printf '| %-26s | %2d:%02d |\n' total $((SECONDS / 60)) $((SECONDS % 60))
  echo "tests: $passed passed, $failed failed, $skipped skipped"
}
log=$(mktemp)
trap 'rm -f "$log"; report' EXIT

step deps scripts/deps.sh

# ctest_preset PRESET: runs the suites of a build, counted.
ctest_preset() {
  local status=0
  ctest --preset "$1" -j2 --output-on-failure 2>&1 | tee "$log" || status=$?
  count "$log"
  return "$status"
}
for preset in dev asan tsan; do
  echo "== build and test: $preset"
  step "$preset: build" scripts/build.sh "$preset"
  step "$preset: tests" ctest_preset "$preset"
done

echo "== package"
# The Debian packages from their optimised, hardened build with the suites run against it;
# checked, installed into a throw-away root, used there and purged.
step "package: build and tests" scripts/package.sh --check >/dev/null
count build/package/build.log
warnings=$(grep -E '^[^ :]+:[0-9]+:[0-9]+: warning: ' build/package/build.log || true)
if [[ -n $warnings ]]; then
  echo "the optimised build warns:"
  echo "$warnings"
  exit 1
fi
step "package: checks" tests/package/check-package.sh build/package

if [[ -x fuzz/run.sh ]]; then
  echo "== fuzz"
  step fuzz fuzz/run.sh
fi
