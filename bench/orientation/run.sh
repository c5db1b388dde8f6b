#!/usr/bin/env bash
# Times turning a sideways camera picture upright (orientation 6) as a whole process, against
# the lossless tools of this job: `exiftran -ai` (turns by the EXIF orientation, in place)
# and `jpegtran -perfect -copy all -rotate 90`; and against the tools that decode and encode
# again: ImageMagick's `convert -auto-orient` and `djpeg | cjpeg` (a decode and an encode
# with no turn between them, the least any turn by decoding costs), both at the picture's
# quality. The five take turns at going first, round by round, for a 12- and a 24-megapixel
# photographic JPEG (4288 x 2848 and 6000 x 4000, sizes of cameras that allow an exact
# transform; 4:2:0, quality 94, Huffman tables made for the picture as photo tools make
# them). Prints median ratios with their spread and the machine's load, peak memory against
# exiftran's, and the output's size against the original's. Then
# the fallback (4000 x 3000: its height is no whole number of 16-pixel MCUs, so it is decoded and
# encoded again) against its memory bound, the peak memory of a progressive 16384 x 16384
# picture (the pixel limit; a figure, no goal), and the time per picture inside one process
# over a series of pictures (the transfer case).
# Goals: time at most 0.9 x exiftran's, peak memory at most 0.6 x exiftran's, output within
# 1 % of the original's size; on the fallback, peak memory at most 1.5 x the decoded picture
# + 8 MB.
#
# Only the processes are timed: each side's earlier output is removed (and the input copied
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

for tool in exiftran jpegtran djpeg cjpeg exiftool identify /usr/bin/time; do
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
make_picture 12mp 4288x2848
make_picture 24mp 6000x4000
make_picture 12mp-fallback 4000x3000
# The pixel limit, progressive: soft stripes, a few MB (ImageMagick's policy refuses pictures
# this large, so the pixels come from a few lines of Python).
if [[ ! -f $work/src/huge-progressive.jpg ]]; then
  echo "Making huge-progressive (16384x16384) ..."
  python3 -c '
import sys
side = 16384
out = sys.stdout.buffer
out.write(b"P6 %d %d 255\n" % (side, side))
row = bytes((x // 64 * 7) % 256 for x in range(side * 3))
for y in range(side):
    out.write(row[(y // 32) % 3:] + row[:(y // 32) % 3])
' | cjpeg -progressive -quality 80 >"$work/src/huge-progressive.jpg"
  exiftool -q -n -overwrite_original -Orientation=6 "$work/src/huge-progressive.jpg"
fi

# Runs a command under /usr/bin/time; prints "seconds peak_kb cpu_seconds".
measure() {
  local seconds
  bench_time seconds /usr/bin/time -f '%M %U %S' -o "$work/time.txt" "$@" >/dev/null || true
  awk -v s="$seconds" 'END { print s, $1, $2 + $3 }' "$work/time.txt"
}

run_ours() { rm -f "$work/ours.jpg" && cp "$src" "$work/ours.jpg" && bench_settle && measure "$program" "$work/ours.jpg"; }
run_exiftran() { rm -f "$work/exiftran.jpg" && cp "$src" "$work/exiftran.jpg" && bench_settle && measure exiftran -ai "$work/exiftran.jpg"; }
run_jpegtran() {
  rm -f "$work/jpegtran.jpg" && bench_settle &&
    measure jpegtran -perfect -copy all -rotate 90 -outfile "$work/jpegtran.jpg" "$src"
}
run_magick() {
  rm -f "$work/magick.jpg" && bench_settle &&
    measure "$magick" "$src" -auto-orient -quality "$quality" "$work/magick.jpg"
}
run_djpeg_cjpeg() {
  rm -f "$work/cjpeg.jpg" && bench_settle &&
    measure bash -c 'djpeg "$1" | cjpeg -quality "$2" -outfile "$3"' - "$src" "$quality" "$work/cjpeg.jpg"
}
sides=(ours exiftran jpegtran magick djpeg_cjpeg)

# One line per round; columns: seconds, peak KB and processor seconds of ours (1-3),
# exiftran (4-6), jpegtran (7-9), ImageMagick (10-12) and djpeg | cjpeg (13-15), then the
# ratios ours/exiftran of time (16), of peak memory (17) and of processor time (18), and
# ours/jpegtran (19), ours/ImageMagick (20) and ours/(djpeg | cjpeg) (21) of time.
orientation_round() {
  local i side
  declare -A figures=()
  for ((i = 0; i < ${#sides[@]}; i++)); do
    side=${sides[$((($1 + i) % ${#sides[@]}))]}
    figures[$side]=$("run_$side")
  done
  identify -format '%w %h' "$work/ours.jpg" | grep -qx "$height $width" ||
    { echo "the adjusted picture is not upright" >&2; exit 1; }
  identify -format '%w %h' "$work/magick.jpg" | grep -qx "$height $width" ||
    { echo "ImageMagick's picture is not upright" >&2; exit 1; }
  cmp -s <(djpeg "$work/ours.jpg") <(djpeg "$work/jpegtran.jpg") ||
    { echo "the adjusted picture's pixels differ from jpegtran's" >&2; exit 1; }
  echo "${figures[ours]} ${figures[exiftran]} ${figures[jpegtran]} ${figures[magick]} ${figures[djpeg_cjpeg]}" |
    awk '{ print $0, $1 / $4, $2 / $5, $3 / $6, $1 / $7, $1 / $10, $1 / $13 }' >>"$work/rounds.txt"
}

median_of() { bench_column "$work/rounds.txt" "$1" | bench_stats | awk '{ print $1 }'; }

results=()
for name in 12mp 24mp; do
  src="$work/src/$name.jpg"
  read -r width height < <(identify -format '%w %h\n' "$src")
  quality=$(identify -format '%Q' "$src")
  rm -f "$work/rounds.txt"
  bench_rounds orientation_round "$work/rounds.txt" 16 17
  ours_kb=$(bench_column "$work/rounds.txt" 2 | sort -g | tail -1)
  exiftran_kb=$(bench_column "$work/rounds.txt" 5 | sort -g | tail -1)
  memory=$(awk -v a="$ours_kb" -v b="$exiftran_kb" 'BEGIN { printf "%.2f", a / b }')
  size=$(awk -v a="$(stat -c %s "$work/ours.jpg")" -v b="$(stat -c %s "$src")" 'BEGIN { printf "%.4f", a / b }')
  printf '%s (%dx%d, %d rounds, %s): ours %.3f s, exiftran %.3f s, jpegtran %.3f s, ImageMagick %.3f s, djpeg | cjpeg %.3f s\n' \
    "$name" "$width" "$height" "$BENCH_ROUND_COUNT" "$(bench_load)" \
    "$(median_of 1)" "$(median_of 4)" "$(median_of 7)" "$(median_of 10)" "$(median_of 13)"
  printf '  median ratio ours / exiftran %s (goal <= 0.9); processor time %.3f; ours / jpegtran %.3f\n' \
    "$(bench_describe "$work/rounds.txt" 16)" "$(median_of 18)" "$(median_of 19)"
  printf '  median ratio ours / ImageMagick %s; ours / (djpeg | cjpeg) %s\n' \
    "$(bench_describe "$work/rounds.txt" 20)" "$(bench_describe "$work/rounds.txt" 21)"
  printf '  peak memory: ours %d KB, exiftran %d KB, jpegtran %d KB: %s x exiftran'"'"'s (goal <= 0.6)\n' \
    "$ours_kb" "$exiftran_kb" "$(bench_column "$work/rounds.txt" 8 | sort -g | tail -1)" "$memory"
  printf '  size: ours / original %s (goal within 1 %%), exiftran / original %.4f\n' "$size" \
    "$(awk -v a="$(stat -c %s "$work/exiftran.jpg")" -v b="$(stat -c %s "$src")" 'BEGIN { print a / b }')"
  results+=("$(bench_result_of "$name ours / exiftran -ai" "$work/rounds.txt" 16 "<=" 0.9 \
    "processor time $(printf '%.3f' "$(median_of 18)")")")
  results+=("$(bench_figure_of "$name ours / jpegtran -perfect" "$work/rounds.txt" 19)")
  results+=("$(bench_figure_of "$name ours / ImageMagick -auto-orient" "$work/rounds.txt" 20)")
  results+=("$(bench_figure_of "$name ours / (djpeg | cjpeg)" "$work/rounds.txt" 21)")
  results+=("$(bench_result "$name peak memory / exiftran's" "$memory" "<=" 0.6 "($ours_kb KB)")")
  results+=("$(bench_result "$name size / original" "$size" "<=" 1.01 "")")
done

# The fallback: decoded and encoded again, within 1.5 x the decoded picture + 8 MB.
src="$work/src/12mp-fallback.jpg"
read -r width height < <(identify -format '%w %h\n' "$src")
fallback_kb=$(run_ours | awk '{ print $2 }')
bound_kb=$((width * height * 3 * 3 / 2 / 1024 + 8192))
fallback=$(awk -v a="$fallback_kb" -v b="$bound_kb" 'BEGIN { printf "%.2f", a / b }')
printf 'fallback (%dx%d): peak memory %d KB = %s x (1.5 x decoded + 8 MB = %d KB; goal <= 1)\n' \
  "$width" "$height" "$fallback_kb" "$fallback" "$bound_kb"
results+=("$(bench_result "fallback peak memory / (1.5 x decoded + 8 MB)" "$fallback" "<=" 1 "($fallback_kb KB)")")

# The progressive picture at the pixel limit: its coefficients count in the bound (768 MB).
src="$work/src/huge-progressive.jpg"
read -r huge_seconds huge_kb _ < <(run_ours)
printf 'progressive 16384x16384 (%d KB): peak memory %d KB in %.1f s (the bound: 786432 KB + the program)\n' \
  "$(($(stat -c %s "$src") / 1024))" "$huge_kb" "$huge_seconds"

for name in 12mp 24mp; do
  rm -rf "$work/series" && mkdir -p "$work/series"
  for ((i = 1; i <= series; i++)); do cp "$work/src/$name.jpg" "$(printf '%s/IMG_%04d.JPG' "$work/series" "$i")"; done
  bench_settle
  printf '%s, %d pictures in one process: ' "$name" "$series"
  "$program" --series "$work/series"/*.JPG
done
rm -rf "$work/series" "$work"/ours.jpg "$work"/exiftran.jpg "$work"/jpegtran.jpg "$work"/magick.jpg \
  "$work"/cjpeg.jpg "$work"/time.txt "$work"/rounds.txt
printf '%s\n' "${results[@]}"
