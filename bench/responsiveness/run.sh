#!/usr/bin/env bash
# How the window answers during a transfer, and what turning pictures upright adds to it.
# Ten 24-megapixel sideways pictures (orientation 6) come from a simulated camera throttled
# to 20 MB/s under a virtual X server. While the transfer runs with the orientation option on,
# pingprobe sends the window manager's ping to the dialog every 20 ms; Qt answers it from its
# event loop, so each delay is a time the window did not answer. The same transfer is timed
# with the option off and on (from the press of Transfer to the closing message).
# Goals: largest delay and 99th percentile at most 50 ms; option on at most 1.10 x option off.
#
# Environment: BUILD folder (build/release, configured with the release preset when missing),
# COUNT pictures (10), RATE bytes a second (20000000), ROUNDS of off/on pairs (3; the medians
# are compared).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${BUILD:-build/release}
count=${COUNT:-10}
rate=${RATE:-20000000}
rounds=${ROUNDS:-3}
work=$PWD/bench/out/responsiveness
key='HKCU\Software\Orvelle\Pixferry'

for tool in Xvfb xdotool exiftool cc stdbuf; do
  # 77: skipped, as bench/run-all.sh counts it.
  command -v "$tool" >/dev/null || { echo "missing: $tool (see scripts/deps.sh)" >&2; exit 77; }
done
# The real ImageMagick, not a wrapper earlier in PATH.
magick=/usr/bin/convert
[[ -x $magick ]] || magick=$(command -v convert) || { echo "missing: convert" >&2; exit 77; }
# The probe is the shared measuring tool beside the checkout.
probe_source=../shared/tools/ui-latency/pingprobe.c
[[ -f $probe_source ]] || { echo "missing: $probe_source" >&2; exit 77; }

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake --preset release >/dev/null
fi
cmake --build "$build" --target pixferry qbreg -j2 >/dev/null
program="$build/app/pixferry"
qbreg="$build/platform/registry/qbreg"

mkdir -p "$work/src"
probe="$work/pingprobe"
[[ "$probe" -nt "$probe_source" ]] || cc -O2 -o "$probe" "$probe_source" -lX11

# A 24-megapixel sideways picture of a camera's size (about 0.4 bytes a pixel): a real photo
# scaled up, with fine noise for the detail a real sensor gives, where the shared test
# pictures are present; a photographic stand-in (plasma fractal with noise) otherwise.
picture="$work/src/sideways-24mp.jpg"
if [[ ! -f $picture ]]; then
  photo="../shared/testdata/photos/canon/Canon PowerShot SD600.jpg"
  echo "Making $picture ..."
  if [[ -f $photo ]]; then
    "$magick" "$photo" -resize '6000x4000!' -attenuate 0.4 +noise Gaussian \
      -sampling-factor 2x2 -quality 92 "$picture"
  else
    "$magick" -size 6000x4000 -seed 7 plasma:fractal -blur 0x1 -attenuate 0.4 \
      +noise Gaussian -sampling-factor 2x2 -quality 92 "$picture"
  fi
  exiftool -q -n -overwrite_original -Orientation=6 -ExifVersion=0230 "$picture"
fi

bus="$work/bus"
camera="$bus/cam"
rm -rf "$bus"
mkdir -p "$camera/CF/DCIM/100CANON"
for number in $(seq "$count"); do
  cp "$picture" "$(printf '%s/CF/DCIM/100CANON/IMG_%04d.JPG' "$camera" "$number")"
done
cat > "$camera/camera.json" <<JSON
{ "name": "Canon PowerShot S45", "bytes_per_second": $rate,
  "volumes": [ { "folder": "CF", "total": 4096000000, "free": 1024000000 } ] }
JSON

display=99
while [[ -e "/tmp/.X11-unix/X$display" || -e "/tmp/.X$display-lock" ]]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program_pid=""
probe_pid=""
runtime=$(mktemp -d)
cleanup() {
  [[ -n "$probe_pid" ]] && kill "$probe_pid" 2>/dev/null
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$runtime"
  return 0
}
trap cleanup EXIT
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X$display" ]] && break
  sleep 0.1
done
export DISPLAY=":$display" XDG_RUNTIME_DIR="$runtime" XDG_CONFIG_HOME="$work/config"
export CDSDK_SIMULATOR="$bus"
rm -rf "$work/config"
"$qbreg" add "$key" /v ImageDirectory /d "$work/pictures/" >/dev/null

# One transfer with the option `on` (1) or off (0); prints its seconds. With `pings`, the
# pings sent during the transfer go to that file as "delay_ms" lines.
transfer() {
  local option=$1 pings=${2:-}
  "$qbreg" add "$key" /v ImageAutoRotate /t REG_DWORD /d "$option" >/dev/null
  rm -rf "$work/pictures"
  mkdir -p "$work/pictures"
  sync
  sleep 1  # let writeback of earlier output settle
  "$program" &
  program_pid=$!
  local window
  window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Pixferry$' | head -1)
  sleep 0.5
  if [[ -n $pings ]]; then
    stdbuf -oL "$probe" "$window" 20 600 >"$work/pings-raw.txt" 2>/dev/null &
    probe_pid=$!
    sleep 0.2
  fi
  local start end
  start=$(date +%s.%N)
  xdotool key --clearmodifiers alt+t
  # The transfer ends with its closing message: a second window titled "Pixferry".
  for _ in $(seq 6000); do
    [[ $(xdotool search --onlyvisible --name '^Pixferry$' 2>/dev/null | wc -l) -ge 2 ]] && break
    sleep 0.02
  done
  end=$(date +%s.%N)
  if [[ -n $pings ]]; then
    kill "$probe_pid" 2>/dev/null
    wait "$probe_pid" 2>/dev/null || true
    probe_pid=""
    awk -v s="$start" -v e="$end" '$1 >= s && $1 <= e { print $2 }' "$work/pings-raw.txt" >>"$pings"
  fi
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

pings="$work/pings.txt"
: >"$pings"
: >"$work/off.txt"
: >"$work/on.txt"
for round in $(seq "$rounds"); do
  off=$(transfer 0)
  on=$(transfer 1 "$pings")
  echo "round $round: option off ${off} s, option on ${on} s"
  echo "$off" >>"$work/off.txt"
  echo "$on" >>"$work/on.txt"
done
[[ $(ls "$work/pictures" | wc -l) -eq $count ]] || echo "warning: not every picture arrived" >&2

off=$(median <"$work/off.txt")
on=$(median <"$work/on.txt")
ratio=$(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", a / b }')
largest=$(sort -n "$pings" | tail -1)
p99=$(sort -n "$pings" | awk '{ v[NR] = $1 } END { i = int(NR * 0.99 + 0.999); print v[i < 1 ? 1 : i] }')
echo "$(wc -l <"$pings") pings during the transfers with the option on"
echo "largest delay ${largest} ms, 99th percentile ${p99} ms; option on ${on} s, off ${off} s"

result() {  # figure measured goal-text met-test
  printf 'BENCH-RESULT\tresponsiveness\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" \
    "$(awk -v v="$2" -v g="$4" 'BEGIN { print (v <= g ? "met" : "not met") }')"
}
result "largest delay during a transfer (ms)" "$largest" "<= 50" 50
result "99th percentile delay (ms)" "$p99" "<= 50" 50
result "option on / option off time" "$ratio" "<= 1.10" 1.10
