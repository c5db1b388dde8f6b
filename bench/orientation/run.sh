#!/usr/bin/env bash
# Times turning a camera picture upright (orientation 6: decode, rotate, encode at quality
# 99) as a whole process, against ImageMagick (`convert -auto-orient -quality 99`) and
# against decoding plus encoding with nothing in between (`djpeg | cjpeg -quality 99
# -baseline`, the bound), alternating the three in every round, for a 12- and a 24-megapixel
# photographic JPEG (4:2:0, quality 94). Prints median times and ratios, peak memory against
# the decoded picture, and the time per picture inside one process over a series of pictures
# (the transfer case).
# Goals: at most 1.15 x the bound, at least 4 x faster than ImageMagick, peak memory at most
# 1.5 x the decoded picture.
#
# Environment: ROUNDS (7), SERIES pictures in a row (50), BUILD folder (build/release,
# configured with the release preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=${ROUNDS:-7}
series=${SERIES:-50}
build=${BUILD:-build/release}

for tool in djpeg cjpeg exiftool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (see scripts/deps.sh)" >&2; exit 1; }
done
# The real ImageMagick, not a wrapper earlier in PATH.
magick=/usr/bin/convert
[[ -x $magick ]] || magick=$(command -v convert) || { echo "missing: convert" >&2; exit 1; }

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target bench_orientation -j2 >/dev/null
program="$build/bench/orientation/bench_orientation"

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
# system, children included). The machine is shared, so the processor time is printed
# beside the wall-clock time: it is what contention from other work disturbs least.
measure() {
  /usr/bin/time -f '%e %M %U %S' -o "$work/time.txt" "$@" >/dev/null
  awk '{ print $1, $2, $3 + $4 }' "$work/time.txt"
}

run_ours() { cp "$1" "$work/ours.jpg" && sync "$work/ours.jpg" && measure "$program" "$work/ours.jpg"; }
run_magick() { measure "$magick" "$1" -auto-orient -quality 99 "$work/magick.jpg"; }
run_bound() { measure bash -c 'djpeg "$1" | cjpeg -quality 99 -baseline >"$2"' _ "$1" "$work/bound.jpg"; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for name in 12mp 24mp; do
  src="$work/src/$name.jpg"
  read -r width height < <(identify -format '%w %h\n' "$src")
  decoded_kb=$((width * height * 3 / 1024))
  : >"$work/rounds.txt"
  for ((round = 1; round <= rounds; round++)); do
    # Rotate the order every round, so none of the three always runs first or last.
    case $((round % 3)) in
      0) ours=$(run_ours "$src"); magick_r=$(run_magick "$src"); bound=$(run_bound "$src") ;;
      1) bound=$(run_bound "$src"); ours=$(run_ours "$src"); magick_r=$(run_magick "$src") ;;
      2) magick_r=$(run_magick "$src"); bound=$(run_bound "$src"); ours=$(run_ours "$src") ;;
    esac
    identify -format '%w %h' "$work/ours.jpg" | grep -qx "$height $width" ||
      { echo "the adjusted picture is not upright" >&2; exit 1; }
    echo "$ours $magick_r $bound" >>"$work/rounds.txt"
  done
  # Columns: ours_s ours_kb ours_cpu magick_s magick_kb magick_cpu bound_s bound_kb bound_cpu
  ours_s=$(awk '{ print $1 }' "$work/rounds.txt" | median)
  magick_s=$(awk '{ print $4 }' "$work/rounds.txt" | median)
  bound_s=$(awk '{ print $7 }' "$work/rounds.txt" | median)
  vs_bound=$(awk '{ print $1 / $7 }' "$work/rounds.txt" | median)
  vs_magick=$(awk '{ print $4 / $1 }' "$work/rounds.txt" | median)
  ours_cpu=$(awk '{ print $3 }' "$work/rounds.txt" | median)
  magick_cpu=$(awk '{ print $6 }' "$work/rounds.txt" | median)
  bound_cpu=$(awk '{ print $9 }' "$work/rounds.txt" | median)
  cpu_vs_bound=$(awk '{ print $3 / $9 }' "$work/rounds.txt" | median)
  cpu_vs_magick=$(awk '{ print $6 / $3 }' "$work/rounds.txt" | median)
  ours_kb=$(awk '{ print $2 }' "$work/rounds.txt" | sort -g | tail -1)
  magick_kb=$(awk '{ print $5 }' "$work/rounds.txt" | sort -g | tail -1)
  # The same program's footprint before it touches a picture (a file that does not exist).
  idle_kb=$(measure "$program" "$work/none.jpg" | awk '{ print $2 }')
  printf '%s (%dx%d, %d rounds, load average %s): ours %.3f s, bound %.3f s, ImageMagick %.3f s\n' \
    "$name" "$width" "$height" "$rounds" "$(cut -d' ' -f1 /proc/loadavg)" "$ours_s" "$bound_s" "$magick_s"
  printf '  median ratio ours / bound %.3f (goal <= 1.15), ImageMagick / ours %.2f (goal >= 4)\n' \
    "$vs_bound" "$vs_magick"
  printf '  processor time: ours %.3f s, bound %.3f s, ImageMagick %.3f s; median ratios %.3f, %.2f\n' \
    "$ours_cpu" "$bound_cpu" "$magick_cpu" "$cpu_vs_bound" "$cpu_vs_magick"
  printf '  peak memory: ours %d KB = %.2f x the decoded picture (%d KB; goal <= 1.5), of which\n' \
    "$ours_kb" "$(awk -v a="$ours_kb" -v b="$decoded_kb" 'BEGIN { print a / b }')" "$decoded_kb"
  printf '  %d KB is the program before any picture (%.2f x over that); ImageMagick %d KB\n' \
    "$idle_kb" "$(awk -v a="$ours_kb" -v i="$idle_kb" -v b="$decoded_kb" 'BEGIN { print (a - i) / b }')" \
    "$magick_kb"
done

for name in 12mp 24mp; do
  rm -rf "$work/series" && mkdir -p "$work/series"
  for ((i = 1; i <= series; i++)); do cp "$work/src/$name.jpg" "$(printf '%s/IMG_%04d.JPG' "$work/series" "$i")"; done
  sync
  printf '%s, %d pictures in one process: ' "$name" "$series"
  "$program" --series "$work/series"/*.JPG
done
rm -rf "$work/series" "$work"/ours.jpg "$work"/magick.jpg "$work"/bound.jpg "$work"/time.txt "$work"/rounds.txt
