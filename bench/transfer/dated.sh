#!/usr/bin/env bash
# Folders by date: pictures taken over DAYS days, sorted into year/day folders, against the
# same pictures into one folder. Two figures, each the median of per-round ratios:
#   - a transfer into the dated folders / the same transfer into one folder (goal: at most
#     1.05): each side starts without an import record in an empty folder, the disk left to
#     settle before its clock starts, and the sides alternate which goes first;
#   - a second transfer into the dated folders, all pictures there already / counting them
#     (goal: at most 1.20), timed as transfer/repeat times it, PAIRS pairs per round.
#
# Environment: COUNT pictures (300) of SIZE_KB kilobytes (1024) over DAYS days (30); PAIRS
# (200); rounds as in bench/lib.sh; BUILD folder (build/release, configured with its preset
# when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init transfer/dated
count=${COUNT:-300}
size_kb=${SIZE_KB:-1024}
days=${DAYS:-30}
pairs=${PAIRS:-200}
bench_build bench_transfer bench_transfer_repeat
transfer="$BUILD/bench/transfer/bench_transfer"
repeat="$BUILD/bench/transfer/bench_transfer_repeat"

work=bench/out/transfer-dated
rm -rf "$work"
export XDG_STATE_HOME="$PWD/$work/state"
camera="$work/bus/camera/DCIM/100CANON"
echo "Making $count pictures of $size_kb KB over $days days in $camera ..."
bench_make_pictures "$camera" "$count" "$((size_kb * 1024))"
# The camera lists each picture with its file's time: the pictures of one day in a row, as
# they were shot, at noon of consecutive days.
first=$(date -d '2026-11-01 12:00' +%s)
per_day=$(((count + days - 1) / days))
for ((i = 1; i <= count; i++)); do
  touch -d "@$((first + (i - 1) / per_day * 86400))" "$(printf '%s/IMG_%04d.JPG' "$camera" "$i")"
done

one_transfer() {  # folder, layout -> seconds in $seconds
  bench_prepare "$work/$1" "$XDG_STATE_HOME"
  seconds=$(CDSDK_SIMULATOR="$work/bus" "$transfer" "$work/$1" "$2")
}

transfer_round() {
  local dated flat
  if (($1 % 2)); then
    one_transfer dated year/day && dated=$seconds
    one_transfer flat none && flat=$seconds
  else
    one_transfer flat none && flat=$seconds
    one_transfer dated year/day && dated=$seconds
  fi
  local folders
  folders=$(find "$work/dated" -mindepth 2 -maxdepth 2 -type d | wc -l)
  ((folders == days)) || { echo "the pictures went into $folders folders, not $days" >&2; exit 1; }
  echo "$dated $flat $(awk -v a="$dated" -v b="$flat" 'BEGIN { printf "%.6f", a / b }')" >>"$work/transfer.txt"
  printf 'round %d: dated %.3f s, one folder %.3f s, ratio %.3f\n' "$1" "$dated" "$flat" \
    "$(tail -1 "$work/transfer.txt" | cut -d' ' -f3)"
}

repeat_round() {
  rm -rf "$XDG_STATE_HOME"
  bench_prepare "$work/repeat"
  bench_second_transfer_round "$1" "$work/repeat.txt" \
    env CDSDK_SIMULATOR="$work/bus" "$repeat" "$work/repeat" "$pairs" year/day
}

# A transfer takes a few tenths of a second, and a side's ratio moves by a tenth from round
# to round with what the disk does meanwhile: at least 11 rounds, so that a few rounds that
# happen to agree do not end the figure early.
BENCH_MIN_ROUNDS=${BENCH_MIN_ROUNDS:-11} bench_rounds transfer_round "$work/transfer.txt" 3
transfer_rounds=$BENCH_ROUND_COUNT
transfer_load=$(bench_load)
transfer_result=$(bench_result_of "dated / one folder, first transfer" "$work/transfer.txt" 3 "<=" 1.05)
bench_rounds repeat_round "$work/repeat.txt" 3
printf '%d pictures of %d KB over %d days\n' "$count" "$size_kb" "$days"
printf 'first transfer, %d rounds, %s\n' "$transfer_rounds" "$transfer_load"
printf 'median ratio into %d dated folders / into one folder: %s (goal: at most 1.05)\n' "$days" \
  "$(bench_describe "$work/transfer.txt" 3)"
printf 'second transfer, %d rounds of %d pairs, %s\n' "$BENCH_ROUND_COUNT" "$pairs" "$(bench_load)"
printf 'median ratio second transfer into dated folders / counting: %s (goal: at most 1.20)\n' \
  "$(bench_describe "$work/repeat.txt" 3)"
echo "$transfer_result"
bench_result_of "dated second transfer / counting" "$work/repeat.txt" 3 "<=" 1.20
rm -rf "$work"
