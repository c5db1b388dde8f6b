#!/usr/bin/env bash
# A second transfer of pictures that are all in the folder already: through the camera
# session, compares that transfer with counting the same pictures and prints the median of
# the per-round ratios. Goal: at most 1.20 (no picture data is read or written again).
#
# Each round is one process that fills the folder (a transfer before its clock starts), then
# times PAIRS counting walks and PAIRS second transfers, alternating them, and gives the
# median of the pairs' ratios: a walk takes about a millisecond, so a burst of other work
# reaches single walks, which the median leaves out. The transfer reads the folder on a
# thread beside the walk; on a machine whose other processor is busy that reading adds to
# the walk, so the figure rises with the load average, which the result line notes.
#
# Environment: COUNT pictures (300) of SIZE_KB kilobytes (1024), PAIRS (200); rounds as in
# bench/lib.sh; BUILD folder (build/release, configured with its preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init transfer/repeat
count=${COUNT:-300}
size_kb=${SIZE_KB:-1024}
pairs=${PAIRS:-200}
bench_build bench_transfer_repeat
program="$BUILD/bench/transfer/bench_transfer_repeat"

work=bench/out/transfer-repeat
rm -rf "$work"
# The transfers keep their import record as the program does, inside the work folder.
export XDG_STATE_HOME="$PWD/$work/state"
camera="$work/bus/camera/DCIM/100CANON"
mkdir -p "$camera"
echo "Making $count pictures of $size_kb KB in $camera ..."
bench_make_pictures "$camera" "$count" "$((size_kb * 1024))"
bench_prepare "$work/folder"

repeat_round() {
  bench_second_transfer_round "$1" "$work/rounds.txt" \
    env CDSDK_SIMULATOR="$work/bus" "$program" "$work/folder" "$pairs"
}

bench_rounds repeat_round "$work/rounds.txt" 3
printf '%d pictures of %d KB, %d rounds of %d pairs, %s\n' "$count" "$size_kb" \
  "$BENCH_ROUND_COUNT" "$pairs" "$(bench_load)"
printf 'median ratio second transfer / counting: %s (goal: at most 1.20)\n' \
  "$(bench_describe "$work/rounds.txt" 3)"
bench_result_of "second transfer / counting" "$work/rounds.txt" 3 "<=" 1.20
rm -rf "$work"
