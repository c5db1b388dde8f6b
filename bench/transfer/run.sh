#!/usr/bin/env bash
# Compares copying pictures from a simulated camera through the camera session (download
# only, every file flushed to the disk before it gets its name, hashed and recorded) with
# `cp` followed by `sync`, and prints the median of the per-round ratios with their spread
# and the machine's load. Goal: at most 1.10.
#
# Only the copying is timed: each side's destination is removed, made again and the disk
# left to settle before its clock starts; the session's time is the transfer itself, as
# the program measures it after connecting to the camera; each session starts without an
# import record, as a first transfer does. The two sides alternate which goes first.
#
# Environment: COUNT pictures (300) of SIZE_MB megabytes (4); rounds as in bench/lib.sh
# (5 to 15, until the middle half of the ratios lies within +-5 %; ROUNDS fixes the number);
# BUILD folder (build/release, configured with its preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init transfer
count=${COUNT:-300}
size_mb=${SIZE_MB:-4}
bench_build bench_transfer
program="$BUILD/bench/transfer/bench_transfer"

work=bench/out/transfer
rm -rf "$work"
# The session keeps its import record as the program does, inside the work folder.
export XDG_STATE_HOME="$PWD/$work/state"
camera="$work/bus/camera/DCIM/100CANON"
mkdir -p "$camera"
echo "Making $count pictures of $size_mb MB in $camera ..."
bench_make_pictures "$camera" "$count" "$((size_mb * 1024 * 1024))"

source_dir=$camera
label=session
peers=(cp)
source bench/transfer/compare-with-peers.sh
run_session() {
  bench_prepare "$work/session" "$XDG_STATE_HOME"
  session=$(CDSDK_SIMULATOR="$work/bus" "$program" "$work/session")
  session_transfer=$session
}

ratio=$(ratio_column whole cp)
bench_rounds compare_round "$work/rounds.txt" "$ratio"
read -r session_s _ < <(bench_column "$work/rounds.txt" 1 | bench_stats)
read -r plain_s _ < <(bench_column "$work/rounds.txt" 3 | bench_stats)
printf '%d pictures of %d MB, %d rounds, %s\n' "$count" "$size_mb" "$BENCH_ROUND_COUNT" "$(bench_load)"
printf 'median times: session %.2f s, cp+sync %.2f s\n' "$session_s" "$plain_s"
printf 'median ratio session / (cp + sync): %s (goal: at most 1.10)\n' \
  "$(bench_describe "$work/rounds.txt" "$ratio")"
bench_result_of "session / (cp + sync)" "$work/rounds.txt" "$ratio" "<=" 1.10
rm -rf "$work"
