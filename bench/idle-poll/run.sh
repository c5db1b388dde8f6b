#!/usr/bin/env bash
# Idle polling with real cameras: 1800 polls (an hour at one per 2 s) with no camera
# connected, as the dialog makes them. Goals: the process grows by less than 1 MB, and each
# poll after the first costs less than 1 ms of processor time.
#
# Environment: POLLS (1800), BUILD folder (build/release, configured when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."

polls=${POLLS:-1800}
build=${BUILD:-build/release}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target bench_idle_poll -j2 >/dev/null

read -r cameras growth_kb cpu_ms < <(env -u CDSDK_SIMULATOR "$build/bench/idle-poll/bench_idle_poll" "$polls")
echo "$polls polls, $cameras camera(s) listed: grew $growth_kb KB, $cpu_ms ms processor time per poll"

verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v < g) ? "met" : "not met" }'; }
printf 'BENCH-RESULT\tidle-poll\tgrowth over %s polls (KB)\t%s\t< 1024\t%s\n' \
  "$polls" "$growth_kb" "$(verdict "$growth_kb" 1024)"
printf 'BENCH-RESULT\tidle-poll\tprocessor time per poll (ms)\t%s\t< 1\t%s\n' \
  "$cpu_ms" "$(verdict "$cpu_ms" 1)"
