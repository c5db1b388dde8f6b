#!/usr/bin/env bash
# Compares copying pictures from a mounted memory card through libgphoto2 and the camera
# session (download only, every file flushed to the disk before it gets its name, its
# content hashed on the way and kept in the import record) with `cp` followed by `sync`, and
# prints the median of the per-round ratios with their spread and the machine's load. Goal:
# at most 1.10. The card is detected by libgphoto2; its files are read from its file system.
#
# The card is a tmpfs holding DCIM/, mounted in a mount namespace of this script's own (root,
# or unprivileged user namespaces), so nothing shows outside it. Only the copying is timed,
# as in bench/transfer/run.sh: the session's time is the transfer itself, as the program
# measures it after connecting (libgphoto2 loads its model list once per process, at the
# first poll, long before Transfer is pressed).
#
# Environment: COUNT pictures (300) of SIZE_MB megabytes (4); rounds as in bench/lib.sh;
# BUILD folder (build/release, configured with its preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init real-card
if [[ -z "${REAL_CARD_NAMESPACE:-}" ]]; then
  bench_build bench_transfer
  flags=(--mount --propagation private)
  [[ $(id -u) -eq 0 ]] || flags+=(--map-root-user)
  unshare "${flags[@]}" true 2>/dev/null || bench_skip "no private mount namespace for the card"
  REAL_CARD_NAMESPACE=1 BUILD="$BUILD" exec unshare "${flags[@]}" "$0" "$@"
fi

count=${COUNT:-300}
size_mb=${SIZE_MB:-4}
program="$BUILD/bench/transfer/bench_transfer"

work=bench/out/real-card
rm -rf "$work"
# The session keeps its import record as the program does, inside the work folder.
export XDG_STATE_HOME="$PWD/$work/state"
card="$work/CARD"
mkdir -p "$card"
mount -t tmpfs -o "size=$((count * size_mb + 64))m" card "$card" ||
  bench_skip "cannot mount a tmpfs card"
trap 'umount "$card"; rm -rf "$work"' EXIT
pictures="$card/DCIM/100CANON"
mkdir -p "$pictures"
echo "Making $count pictures of $size_mb MB on the card $card ..."
bench_make_pictures "$pictures" "$count" "$((size_mb * 1024 * 1024))"

source_dir=$pictures
label=libgphoto2
source bench/transfer/compare-with-cp.sh
run_session() {
  bench_prepare "$work/session"
  session=$(env -u CDSDK_SIMULATOR "$program" "$work/session")
}

bench_rounds compare_round "$work/rounds.txt" 3
printf '%d pictures of %d MB, %d rounds, %s\n' "$count" "$size_mb" "$BENCH_ROUND_COUNT" "$(bench_load)"
printf 'median ratio libgphoto2 / (cp + sync): %s (goal: at most 1.10)\n' \
  "$(bench_describe "$work/rounds.txt" 3)"
bench_result_of "card through libgphoto2 / (cp + sync)" "$work/rounds.txt" 3 "<=" 1.10
