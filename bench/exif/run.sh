#!/usr/bin/env bash
# The EXIF report of a file of 2 GB - 1 byte that starts like a camera picture (the picture,
# then a sparse stretch up to that size), against the same picture as a file of its own,
# alternating the two in every round, each as a whole qbexif process. The EXIF segment sits
# in the first kilobytes, so the large file must cost what the small one costs.
# Goals: peak memory at most 256 KB above the small file's; time at most 1.25 x the small
# file's; at most 256 KB more read from files (counted with strace, where it is installed).
#
# Environment: rounds as in bench/lib.sh (5 to 15, until the middle half of both ratios lies
# within +-5 %; ROUNDS fixes the number), BUILD folder (build/release, configured with its
# preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init exif
[[ -x /usr/bin/time ]] || bench_skip "missing /usr/bin/time (scripts/deps.sh installs it)"
picture="../shared/testdata/photos/canon/Canon PowerShot SD600.jpg"
[[ -f $picture ]] || bench_skip "no test picture at $picture"

bench_build qbexif
program="$BUILD/quillbox/tools/qbexif/qbexif"

work=bench/out/exif
mkdir -p "$work"
cp "$picture" "$work/small.jpg"
cp "$picture" "$work/large.jpg"
truncate -s $((2 ** 31 - 1)) "$work/large.jpg"
# Both reports must be whole: the large file's differs only in its name and size lines.
"$program" "$work/large.jpg" | grep -q 'Model:' || { echo "no report for the large file" >&2; exit 1; }

# Runs qbexif on one file; prints "seconds peak_kb". The wall-clock time is taken here to the
# microsecond, as /usr/bin/time gives only hundredths.
measure() {
  local seconds
  bench_time seconds /usr/bin/time -f '%M' -o "$work/time.txt" "$program" "$1" >/dev/null
  echo "$seconds $(cat "$work/time.txt")"
}

# One line per round: small_s small_kb large_s large_kb, then the ratio of the times and the
# difference in peak memory.
exif_round() {
  local small large
  if (($1 % 2)); then
    small=$(measure "$work/small.jpg")
    large=$(measure "$work/large.jpg")
  else
    large=$(measure "$work/large.jpg")
    small=$(measure "$work/small.jpg")
  fi
  echo "$small $large" | awk '{ print $0, $3 / $1, $4 - $2 }' >>"$work/rounds.txt"
}
bench_rounds exif_round "$work/rounds.txt" 5

median_of() { bench_column "$work/rounds.txt" "$1" | bench_stats | awk '{ print $1 }'; }
memory=$(bench_column "$work/rounds.txt" 6 | sort -g | tail -1)
printf 'qbexif (%d rounds, %s): small file %.4f s, %d KB; 2 GB file %.4f s, %d KB\n' \
  "$BENCH_ROUND_COUNT" "$(bench_load)" "$(median_of 1)" "$(median_of 2)" "$(median_of 3)" \
  "$(median_of 4)"
printf '  median ratio of the times %s (goal <= 1.25)\n' "$(bench_describe "$work/rounds.txt" 5)"

# Bytes read by each process from any file (its libraries too); the difference is what the
# size of the large file costs.
read_bytes() {
  strace -f -qq -e trace=read,pread64 -e signal=none -o "$work/trace.txt" "$program" "$1" >/dev/null
  awk -F'= ' '$NF ~ /^[0-9]+$/ { sum += $NF } END { print sum + 0 }' "$work/trace.txt"
}
if command -v strace >/dev/null && small_read=$(read_bytes "$work/small.jpg") &&
  large_read=$(read_bytes "$work/large.jpg"); then
  printf '  read from files: small file %d bytes, 2 GB file %d bytes\n' "$small_read" "$large_read"
  bench_result "more read for the 2 GB file (KB)" "$(((large_read - small_read) / 1024))" "<=" 256
fi
bench_result_of "time 2 GB file / small file" "$work/rounds.txt" 5 "<=" 1.25
bench_result "more peak memory for the 2 GB file (KB)" "$memory" "<=" 256
