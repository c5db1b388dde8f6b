#!/usr/bin/env bash
# Compares importing the pictures of a mounted memory card through libgphoto2 and the camera
# session, as a whole process (start, the camera libraries loaded, the card detected and
# opened, every picture copied, hashed, flushed to the disk before it gets its name and kept
# in the import record, the folder flushed, exit), with the programs that do the same work:
# the gphoto2 command line (libgphoto2's disk port), `cp` and `rsync -a`, each followed by
# `sync`. Prints the median of the per-round ratios with their spread and the machine's load.
# Goals: the whole process at most 0.95 x the gphoto2 command line + sync; the transfer
# alone (as the program measures it after connecting) at most 1.10 x cp + sync. The other
# ratios are shown beside them.
#
# The card is a tmpfs holding DCIM/, mounted in a mount namespace of this script's own (root,
# or unprivileged user namespaces), so nothing shows outside it. Only the copying is timed,
# as in bench/transfer/run.sh: each side's destination (and the session's import record) is
# removed, made again and the disk left to settle before its clock starts. The sides take
# turns at going first.
#
# Environment: COUNT pictures (300) of SIZE_MB megabytes (4); rounds as in bench/lib.sh;
# BUILD folder (build/release, configured with its preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init real-card
if [[ -z "${REAL_CARD_NAMESPACE:-}" ]]; then
  for tool in gphoto2 rsync; do
    command -v "$tool" >/dev/null || bench_skip "missing $tool (scripts/deps.sh installs it)"
  done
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
card="$PWD/$work/CARD"
mkdir -p "$card"
mount -t tmpfs -o "size=$((count * size_mb + 64))m" card "$card" ||
  bench_skip "cannot mount a tmpfs card"
trap 'umount "$card"; rm -rf "$work"' EXIT
pictures="$card/DCIM/100CANON"
mkdir -p "$pictures"
echo "Making $count pictures of $size_mb MB on the card $card ..."
bench_make_pictures "$pictures" "$count" "$((size_mb * 1024 * 1024))"

source_dir=$pictures
label=session
peers=(gphoto2 cp rsync)
source bench/transfer/compare-with-peers.sh
run_session() {
  bench_prepare "$work/session" "$XDG_STATE_HOME"
  bench_time session env -u CDSDK_SIMULATOR "$program" "$work/session" >"$work/transfer.txt"
  session_transfer=$(cat "$work/transfer.txt")
}

bench_rounds compare_round "$work/rounds.txt" "$(ratio_column whole gphoto2)" \
  "$(ratio_column transfer cp)"
printf '%d pictures of %d MB, %d rounds, %s\n' "$count" "$size_mb" "$BENCH_ROUND_COUNT" "$(bench_load)"
printf 'median times: session %.2f s (its transfer %.2f s)' \
  "$(bench_column "$work/rounds.txt" 1 | bench_stats | cut -d' ' -f1)" \
  "$(bench_column "$work/rounds.txt" 2 | bench_stats | cut -d' ' -f1)"
for i in "${!peers[@]}"; do
  printf ', %s+sync %.2f s' "${peers[$i]}" "$(bench_column "$work/rounds.txt" $((3 + i)) | bench_stats | cut -d' ' -f1)"
done
echo
for peer in "${peers[@]}"; do
  printf 'median ratio session / (%s + sync): %s; its transfer alone: %s\n' "$peer" \
    "$(bench_describe "$work/rounds.txt" "$(ratio_column whole "$peer")")" \
    "$(bench_describe "$work/rounds.txt" "$(ratio_column transfer "$peer")")"
done
bench_result_of "whole process / (gphoto2 command line + sync)" "$work/rounds.txt" \
  "$(ratio_column whole gphoto2)" "<=" 0.95
bench_result_of "transfer / (cp + sync)" "$work/rounds.txt" "$(ratio_column transfer cp)" "<=" 1.10
bench_figure_of "whole process / (cp + sync)" "$work/rounds.txt" "$(ratio_column whole cp)"
bench_figure_of "whole process / (rsync -a + sync)" "$work/rounds.txt" "$(ratio_column whole rsync)"
