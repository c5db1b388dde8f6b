#!/usr/bin/env bash
# Compares copying pictures from a simulated camera through the camera session (download
# only, every file flushed to the disk before it gets its name, hashed and recorded) with
# `cp` followed by `sync`, and the program's command line (`pixferry --transfer`, a whole
# process) with the session's own transfer, and prints the median of the per-round ratios
# with their spread and the machine's load. Goals: the session at most 1.10 x cp + sync;
# the command line at most 1.05 x the session's transfer.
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
bench_build bench_transfer pixferry
program="$BUILD/bench/transfer/bench_transfer"
pixferry="$BUILD/app/pixferry"

work=bench/out/transfer
rm -rf "$work"
# The session keeps its import record as the program does, inside the work folder.
export XDG_STATE_HOME="$PWD/$work/state"
camera="$work/bus/camera/DCIM/100CANON"
mkdir -p "$camera"
echo "Making $count pictures of $size_mb MB in $camera ..."
bench_make_pictures "$camera" "$count" "$((size_mb * 1024 * 1024))"

source_dir=$camera
bus="$PWD/$work/bus"
label=session
peers=(cp pixferry)
source bench/transfer/compare-with-peers.sh
run_session() {
  bench_prepare "$work/session" "$XDG_STATE_HOME"
  session=$(CDSDK_SIMULATOR="$work/bus" "$program" "$work/session")
  session_transfer=$session
}

# Each round's line gets one more column: the command line's time over the session's.
command_line_ratio=$((3 + 3 * ${#peers[@]}))
round_with_command_line() {
  compare_round "$1"
  local line
  line=$(tail -1 "$work/rounds.txt")
  sed -i '$d' "$work/rounds.txt"
  echo "$line $(awk -v a="${peer_seconds[pixferry]}" -v b="$session" 'BEGIN { printf "%.6f", a / b }')" \
    >>"$work/rounds.txt"
}
ratio=$(ratio_column whole cp)
bench_rounds round_with_command_line "$work/rounds.txt" "$ratio" "$command_line_ratio"
read -r session_s _ < <(bench_column "$work/rounds.txt" 1 | bench_stats)
read -r plain_s _ < <(bench_column "$work/rounds.txt" 3 | bench_stats)
read -r command_s _ < <(bench_column "$work/rounds.txt" 4 | bench_stats)
printf '%d pictures of %d MB, %d rounds, %s\n' "$count" "$size_mb" "$BENCH_ROUND_COUNT" "$(bench_load)"
printf 'median times: session %.2f s, cp+sync %.2f s, pixferry --transfer %.2f s\n' \
  "$session_s" "$plain_s" "$command_s"
printf 'median ratio session / (cp + sync): %s (goal: at most 1.10)\n' \
  "$(bench_describe "$work/rounds.txt" "$ratio")"
printf 'median ratio pixferry --transfer / session: %s (goal: at most 1.05)\n' \
  "$(bench_describe "$work/rounds.txt" "$command_line_ratio")"
bench_result_of "session / (cp + sync)" "$work/rounds.txt" "$ratio" "<=" 1.10
bench_result_of "pixferry --transfer (whole process) / session's transfer" "$work/rounds.txt" \
  "$command_line_ratio" "<=" 1.05
rm -rf "$work"
