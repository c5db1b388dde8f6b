#!/usr/bin/env bash
# A second transfer of pictures that are all in the folder already: through the camera
# session, compares that transfer with counting the same pictures, alternating the two in
# one process, and prints the median ratio. Goal: at most 1.20 (no picture data is read or
# written again).
#
# Environment: COUNT pictures (300) of SIZE_KB kilobytes (4096), ROUNDS (9), BUILD folder
# (build/release, configured with the release preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."

count=${COUNT:-300}
size_kb=${SIZE_KB:-4096}
rounds=${ROUNDS:-9}
build=${BUILD:-build/release}
goal=1.20

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target bench_transfer_repeat -j2 >/dev/null
program="$build/bench/transfer/bench_transfer_repeat"

work=bench/out/transfer-repeat
rm -rf "$work"
camera="$work/bus/camera/DCIM/100CANON"
mkdir -p "$camera" "$work/folder"
echo "Making $count pictures of $size_kb KB in $camera ..."
for ((i = 1; i <= count; i++)); do
  head -c "$((size_kb * 1024))" /dev/urandom >"$(printf '%s/IMG_%04d.JPG' "$camera" "$i")"
done
sync

# The program fills the folder once, then times counting and the second transfer per round.
CDSDK_SIMULATOR="$work/bus" "$program" "$work/folder" "$rounds" >"$work/rounds.txt"
sync
awk '{ printf "round %d: counting %.4f s, second transfer %.4f s, ratio %.3f\n", NR, $1, $2, $2 / $1 }' \
  "$work/rounds.txt"
median=$(awk '{ print $2 / $1 }' "$work/rounds.txt" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median ratio second transfer / counting: %.3f (goal: at most %s)\n' "$median" "$goal"
met=$(awk -v m="$median" -v g="$goal" 'BEGIN { print (m <= g) ? "met" : "not met" }')
printf 'BENCH-RESULT\ttransfer-repeat\tsecond transfer of %d pictures / counting them\t%.3f\t<= %s\t%s\n' \
  "$count" "$median" "$goal" "$met"
rm -rf "$work"
