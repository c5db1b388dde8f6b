#!/usr/bin/env bash
# Compares copying pictures from a simulated camera through the camera session (download
# only, every file flushed to the disk before it gets its name) with `cp` followed by
# `sync`, alternating the two in one run, and prints the median ratio. Goal: at most 1.10.
#
# Environment: COUNT pictures (300) of SIZE_MB megabytes (4), ROUNDS pairs of runs (5),
# BUILD folder (build/release, configured with the release preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."

count=${COUNT:-300}
size_mb=${SIZE_MB:-4}
rounds=${ROUNDS:-5}
build=${BUILD:-build/release}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target bench_transfer -j2 >/dev/null
program="$build/bench/transfer/bench_transfer"

work=bench/out/transfer
rm -rf "$work"
camera="$work/bus/camera/DCIM/100CANON"
mkdir -p "$camera" "$work/session" "$work/cp"
echo "Making $count pictures of $size_mb MB in $camera ..."
for ((i = 1; i <= count; i++)); do
  head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$(printf '%s/IMG_%04d.JPG' "$camera" "$i")"
done
sync

now() { date +%s.%N; }

run_session() {
  rm -rf "$work/session" && mkdir "$work/session" && sync
  CDSDK_SIMULATOR="$work/bus" "$program" "$work/session" >/dev/null
}

run_cp() {
  rm -rf "$work/cp" && mkdir "$work/cp" && sync
  cp "$camera"/* "$work/cp/" && sync
}

timed() {
  local start end
  start=$(now)
  "$@"
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

ratios=()
for ((round = 1; round <= rounds; round++)); do
  # Alternate which goes first, so neither always meets a warmer or busier disk.
  if ((round % 2)); then
    session=$(timed run_session)
    plain=$(timed run_cp)
  else
    plain=$(timed run_cp)
    session=$(timed run_session)
  fi
  cmp -s "$camera/IMG_0001.JPG" "$work/session/IMG_0001.JPG" || { echo "copy differs" >&2; exit 1; }
  ratio=$(awk -v a="$session" -v b="$plain" 'BEGIN { printf "%.6f", a / b }')
  ratios+=("$ratio")
  printf 'round %d: session %.2f s, cp+sync %.2f s, ratio %.3f\n' "$round" "$session" "$plain" "$ratio"
done

median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median ratio session / (cp + sync): %.3f (goal: at most 1.10)\n' "$median"
rm -rf "$work"
