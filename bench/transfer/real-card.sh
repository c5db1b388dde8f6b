#!/usr/bin/env bash
# Compares copying pictures from a mounted memory card through libgphoto2 and the camera
# session (download only, every file flushed to the disk before it gets its name) with `cp`
# followed by `sync`, alternating the two in one run, and prints the median ratio.
# Goal: at most 1.10. The session's figure is the transfer as the user waits for it (the
# program's own clock around the walk): loading libgphoto2's model list happens once per
# process, at the first poll, long before Transfer is pressed. The card is a tmpfs holding DCIM/, mounted in a mount namespace of
# this script's own (root or unprivileged user namespaces needed), so nothing shows outside.
#
# Environment: COUNT pictures (300) of SIZE_MB megabytes (4), ROUNDS pairs of runs (5),
# BUILD folder (build/release, configured with the release preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [[ -z "${REAL_CARD_NAMESPACE:-}" ]]; then
  build=${BUILD:-build/release}
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake --preset release >/dev/null
  fi
  cmake --build "$build" --target bench_transfer -j2 >/dev/null
  flags=(--mount --propagation private)
  [[ $(id -u) -eq 0 ]] || flags+=(--map-root-user)
  REAL_CARD_NAMESPACE=1 BUILD="$build" exec unshare "${flags[@]}" "$0" "$@"
fi

count=${COUNT:-300}
size_mb=${SIZE_MB:-4}
rounds=${ROUNDS:-5}
program="$BUILD/bench/transfer/bench_transfer"

work=bench/out/real-card
rm -rf "$work"
card="$work/CARD"
mkdir -p "$card" "$work/session" "$work/cp"
mount -t tmpfs -o "size=$((count * size_mb + 64))m" card "$card"
trap 'umount "$card"; rm -rf "$work"' EXIT
pictures="$card/DCIM/100CANON"
mkdir -p "$pictures"
echo "Making $count pictures of $size_mb MB on the card $card ..."
for ((i = 1; i <= count; i++)); do
  head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$(printf '%s/IMG_%04d.JPG' "$pictures" "$i")"
done
sync

now() { date +%s.%N; }

# Prints the seconds the transfer took.
run_session() {
  rm -rf "$work/session" && mkdir "$work/session" && sync
  env -u CDSDK_SIMULATOR "$program" "$work/session"
}

run_cp() {
  rm -rf "$work/cp" && mkdir "$work/cp" && sync
  cp "$pictures"/* "$work/cp/" && sync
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
    session=$(run_session)
    plain=$(timed run_cp)
  else
    plain=$(timed run_cp)
    session=$(run_session)
  fi
  cmp -s "$pictures/IMG_0001.JPG" "$work/session/IMG_0001.JPG" || { echo "copy differs" >&2; exit 1; }
  ratio=$(awk -v a="$session" -v b="$plain" 'BEGIN { printf "%.6f", a / b }')
  ratios+=("$ratio")
  printf 'round %d: libgphoto2 %.2f s, cp+sync %.2f s, ratio %.3f\n' "$round" "$session" "$plain" "$ratio"
done

median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END {
  if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median ratio libgphoto2 / (cp + sync): %.3f (goal: at most 1.10)\n' "$median"
met=$(awk -v m="$median" 'BEGIN { print (m <= 1.10) ? "met" : "not met" }')
printf 'BENCH-RESULT\treal-card\tmedian ratio to cp + sync (%s x %s MB)\t%.3f\t<= 1.10\t%s\n' \
  "$count" "$size_mb" "$median" "$met"
