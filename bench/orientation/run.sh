#!/usr/bin/env bash
# Times turning a camera picture upright (orientation 6: decode, rotate, encode at quality
# 99) as a whole process, against ImageMagick (`convert -auto-orient -quality 99`) and
# against decoding plus encoding with nothing in between (`djpeg | cjpeg -quality 99
# -baseline`, the bound), alternating the three in every round, for a 12- and a 24-megapixel
# photographic JPEG (4:2:0, quality 94). Prints median ratios with their spread and the
# machine's load, peak memory against the decoded picture, and the time per picture inside
# one process over a series of pictures (the transfer case).
# Goals: at most 1.15 x the bound, at least 4 x faster than ImageMagick, peak memory at most
# 1.5 x the decoded picture.
#
# Only the processes are timed: each side's earlier output is removed (and our input copied
# into place) and the disk left to settle before its clock starts.
#
# Environment: rounds as in bench/lib.sh (5 to 15, until the middle half of both ratios lies
# within +-5 %; ROUNDS fixes the number), SERIES pictures in a row (50), BUILD folder
# (build/release, configured with its preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init orientation
series=${SERIES:-50}

for tool in djpeg cjpeg exiftool identify /usr/bin/time; do
  command -v "$tool" >/dev/null || bench_skip "missing $tool (scripts/deps.sh installs it)"
done
# The real ImageMagick, not a wrapper earlier in PATH.
magick=/usr/bin/convert
[[ -x $magick ]] || magick=$(command -v convert) || bench_skip "missing convert (scripts/deps.sh installs it)"

bench_build bench_orientation
program="$BUILD/bench/orientation/bench_orientation"

work=bench/out/orientation
mkdir -p "$work/src"

# A photographic stand-in: a plasma fractal with fine noise, which compresses like a
# detailed photo (about 0.4 bytes a pixel at quality 94), stored sideways (orientation 6).
make_picture() {
  local name=$1 size=$2 file="$work/src/$1.jpg"
  if [[ ! -f $file ]]; then
    echo "Making $name ($size) ..."
    "$magick" -size "$size" -seed 7 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian \
      -sampling-factor 2x2 -quality 94 "$file"
    exiftool -q -n -overwrite_original -Orientation=6 -ExifVersion=0230 "$file"
  fi
}
make_picture 12mp 4000x3000
make_picture 24mp 6000x4000

# Runs a command under /usr/bin/time; prints "seconds peak_kb cpu_seconds" (cpu: user +
# system, children included). The wall-clock time is taken here to the microsecond, as
# /usr/bin/time gives only hundredths; a failing command shows in the check of its output.
# The machine is shared, so the processor time is printed beside the wall-clock time: it is
# what contention from other work disturbs least.
measure() {
  local seconds
  bench_time seconds /usr/bin/time -f '%M %U %S' -o "$work/time.txt" "$@" >/dev/null || true
  awk -v s="$seconds" 'END { print s, $1, $2 + $3 }' "$work/time.txt"
}

# Preparation before each clock: the side's earlier output goes, and the disk settles.
run_ours() { rm -f "$work/ours.jpg" && cp "$src" "$work/ours.jpg" && bench_settle && measure "$program" "$work/ours.jpg"; }
run_magick() { rm -f "$work/magick.jpg" && bench_settle && measure "$magick" "$src" -auto-orient -quality 99 "$work/magick.jpg"; }
run_bound() {
  rm -f "$work/bound.jpg" && bench_settle &&
    measure bash -c 'djpeg "$1" | cjpeg -quality 99 -baseline >"$2"' _ "$src" "$work/bound.jpg"
}

# One line per round; columns: ours_s ours_kb ours_cpu magick_s magick_kb magick_cpu bound_s
# bound_kb bound_cpu, then the ratios ours/bound, ImageMagick/ours and the same of processor
# time.
orientation_round() {
  local ours magick_r bound
  # Rotate the order every round, so none of the three always runs first or last.
  case $(($1 % 3)) in
    0) ours=$(run_ours); magick_r=$(run_magick); bound=$(run_bound) ;;
    1) bound=$(run_bound); ours=$(run_ours); magick_r=$(run_magick) ;;
    2) magick_r=$(run_magick); bound=$(run_bound); ours=$(run_ours) ;;
  esac
  identify -format '%w %h' "$work/ours.jpg" | grep -qx "$height $width" ||
    { echo "the adjusted picture is not upright" >&2; exit 1; }
  echo "$ours $magick_r $bound" |
    awk '{ print $0, $1 / $7, $4 / $1, $3 / $9, $6 / $3 }' >>"$work/rounds.txt"
}

median_of() { bench_column "$work/rounds.txt" "$1" | bench_stats | awk '{ print $1 }'; }

# The result lines come last, after the series, so they close the output.
results=()
for name in 12mp 24mp; do
  src="$work/src/$name.jpg"
  read -r width height < <(identify -format '%w %h\n' "$src")
  decoded_kb=$((width * height * 3 / 1024))
  bench_rounds orientation_round "$work/rounds.txt" 10 11
  ours_kb=$(bench_column "$work/rounds.txt" 2 | sort -g | tail -1)
  magick_kb=$(bench_column "$work/rounds.txt" 5 | sort -g | tail -1)
  # The same program's footprint before it touches a picture (a file that does not exist).
  idle_kb=$(measure "$program" "$work/none.jpg" | awk '{ print $2 }')
  printf '%s (%dx%d, %d rounds, %s): ours %.3f s, bound %.3f s, ImageMagick %.3f s\n' \
    "$name" "$width" "$height" "$BENCH_ROUND_COUNT" "$(bench_load)" \
    "$(median_of 1)" "$(median_of 7)" "$(median_of 4)"
  printf '  median ratio ours / bound %s (goal <= 1.15)\n' "$(bench_describe "$work/rounds.txt" 10)"
  printf '  median ratio ImageMagick / ours %s (goal >= 4)\n' "$(bench_describe "$work/rounds.txt" 11)"
  printf '  processor time: ours %.3f s, bound %.3f s, ImageMagick %.3f s; median ratios %.3f, %.2f\n' \
    "$(median_of 3)" "$(median_of 9)" "$(median_of 6)" "$(median_of 12)" "$(median_of 13)"
  memory=$(awk -v a="$ours_kb" -v b="$decoded_kb" 'BEGIN { printf "%.2f", a / b }')
  printf '  peak memory: ours %d KB = %.2f x the decoded picture (%d KB; goal <= 1.5), of which\n' \
    "$ours_kb" "$memory" "$decoded_kb"
  printf '  %d KB is the program before any picture (%.2f x over that); ImageMagick %d KB\n' \
    "$idle_kb" "$(awk -v a="$ours_kb" -v i="$idle_kb" -v b="$decoded_kb" 'BEGIN { print (a - i) / b }')" \
    "$magick_kb"
  # Processor time beside: on a busy machine it is the steadier of the two.
  results+=("$(bench_result_of "$name ours / (djpeg | cjpeg)" "$work/rounds.txt" 10 "<=" 1.15 \
    "processor time $(printf '%.3f' "$(median_of 12)")")")
  results+=("$(bench_result_of "$name ImageMagick / ours" "$work/rounds.txt" 11 ">=" 4 \
    "processor time $(printf '%.2f' "$(median_of 13)")")")
  results+=("$(bench_result "$name peak memory / decoded picture" "$memory" "<=" 1.5 "($ours_kb KB)")")
done

for name in 12mp 24mp; do
  rm -rf "$work/series" && mkdir -p "$work/series"
  for ((i = 1; i <= series; i++)); do cp "$work/src/$name.jpg" "$(printf '%s/IMG_%04d.JPG' "$work/series" "$i")"; done
  bench_settle
  printf '%s, %d pictures in one process: ' "$name" "$series"
  "$program" --series "$work/series"/*.JPG
done
rm -rf "$work/series" "$work"/ours.jpg "$work"/magick.jpg "$work"/bound.jpg "$work"/time.txt "$work"/rounds.txt
printf '%s\n' "${results[@]}"
