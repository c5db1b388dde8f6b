#!/usr/bin/env bash
# Compares Erase's check (through the camera session: every recorded copy read back from the
# disk and its content hash compared) with `cat` of the same copies, both from a cold page
# cache, and prints the median of the per-round ratios. Goal: at most 1.5.
#
# A transfer before the rounds makes the copies and their import record. Before each side's
# clock starts, the disk is left to settle and the page cache is dropped
# (/proc/sys/vm/drop_caches: root only). The sides alternate which goes first.
#
# Environment: COUNT pictures (300) of SIZE_MB megabytes (4); rounds as in bench/lib.sh;
# BUILD folder (build/release, configured with its preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init erase-check
[[ -w /proc/sys/vm/drop_caches ]] || bench_skip "the page cache cannot be dropped here (root only)"
count=${COUNT:-300}
size_mb=${SIZE_MB:-4}
bench_build bench_transfer bench_erase_check
work=bench/out/erase-check
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
camera="$work/bus/camera/DCIM/100CANON"
copies="$work/copies"
mkdir -p "$camera" "$copies"
export XDG_STATE_HOME="$PWD/$work/state"
export CDSDK_SIMULATOR="$work/bus"
echo "Making $count pictures of $size_mb MB in $camera and copying them ..."
bench_make_pictures "$camera" "$count" "$((size_mb * 1024 * 1024))"
"$BUILD/bench/transfer/bench_transfer" "$copies" >/dev/null

cold_cache() {
  bench_settle
  echo 3 >/proc/sys/vm/drop_caches
}
cat_copies() { cat -- "$copies"/* >/dev/null; }
check=0 plain=0
run_check() {
  cold_cache
  check=$("$BUILD/bench/transfer/bench_erase_check" "$copies")
}
run_cat() {
  cold_cache
  bench_time plain cat_copies
}

check_round() {
  if (($1 % 2)); then
    run_check
    run_cat
  else
    run_cat
    run_check
  fi
  local ratio
  ratio=$(awk -v a="$check" -v b="$plain" 'BEGIN { printf "%.6f", a / b }')
  echo "$check $plain $ratio" >>"$work/rounds.txt"
  printf 'round %d: check %.2f s, cat %.2f s, ratio %.3f (load average %s)\n' \
    "$1" "$check" "$plain" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
}

bench_rounds check_round "$work/rounds.txt" 3
printf '%d copies of %d MB, %d rounds, %s\n' "$count" "$size_mb" "$BENCH_ROUND_COUNT" "$(bench_load)"
printf 'median ratio check / cat, cold cache: %s (goal: at most 1.5)\n' \
  "$(bench_describe "$work/rounds.txt" 3)"
bench_result_of "Erase's check / cat, cold cache" "$work/rounds.txt" 3 "<=" 1.5
