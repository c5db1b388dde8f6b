#!/usr/bin/env bash
# Prepares a demo camera and starts Pixferry on it.
#
# The demo camera is a simulated camera (a folder on a simulated USB bus under the build
# tree) holding a dozen real pictures, several of them not upright, with downloads slowed
# down so the progress bars can be watched. Pictures go to build/dev/demo-pictures/ unless
# another folder was chosen with Browse before.
#
# With a display, Pixferry opens on it. Without one (DISPLAY unset), Pixferry runs for a few
# seconds on a virtual X server, copies the pictures, and a screenshot is saved; with
# PIXFERRY_SHOT=about the screenshot shows the About window instead.
#
# Arguments go to Pixferry: a location (a card's folder, a file: or gphoto2: URI) selects
# that camera, e.g. scripts/start-pixferry.sh "build/dev/demo-bus/PowerShot S45".
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PIXFERRY_BUILD:-build/dev}
program="$build/app/pixferry"
qbreg="$build/platform/registry/qbreg"
photos=../shared/testdata/photos
bus="$PWD/$build/demo-bus"
camera="$bus/PowerShot S45"
destination="$PWD/$build/demo-pictures/"
key='HKCU\Software\Orvelle\Pixferry'

if [[ ! -x "$program" ]]; then
  echo "Pixferry is not built yet: run scripts/build.sh first." >&2
  exit 1
fi

# The demo camera: a fresh copy every time, so earlier transfers or erases do not show. The
# pictures keep their files' times, which the camera reports as theirs: a second demo finds
# them in the folder already instead of saving "(2)" copies of the same pictures.
rm -rf "$bus"
mkdir -p "$camera/CF/DCIM/100CANON" "$destination"
pictures=(
  "orientation/Landscape_1.jpg" "orientation/Landscape_3.jpg" "orientation/Landscape_6.jpg"
  "orientation/Landscape_8.jpg" "orientation/Portrait_1.jpg" "orientation/Portrait_6.jpg"
  "canon/Canon PowerShot A40.jpg" "canon/Canon PowerShot S30.jpg" "canon/Canon PowerShot S230.jpg"
  "canon/Canon PowerShot A20.jpg" "canon/Canon IXUS 300.jpg" "canon/Canon PowerShot A70.jpg"
)
if [[ -d "$photos" ]]; then
  number=1
  for picture in "${pictures[@]}"; do
    cp -p "$photos/$picture" "$(printf '%s/CF/DCIM/100CANON/IMG_%04d.JPG' "$camera" "$number")"
    number=$((number + 1))
  done
else
  echo "No test pictures at $photos: the demo camera is empty." >&2
fi
used=$(du -cb "$camera/CF" | tail -1 | cut -f1)
total=$((128 * 1000 * 1024))
cat > "$camera/camera.json" <<JSON
{
  "name": "Canon PowerShot S45",
  "bytes_per_second": 1500000,
  "volumes": [ { "folder": "CF", "total": $total, "free": $((total - used)) } ]
}
JSON
echo "Demo camera: $camera (12 pictures, downloads slowed to 1.5 MB/s)."

# First run: pictures go to the demo folder; a folder chosen with Browse later stays.
if [[ -x "$qbreg" ]] && ! "$qbreg" query "$key" /v ImageDirectory >/dev/null 2>&1; then
  "$qbreg" add "$key" /v ImageDirectory /d "$destination" >/dev/null
  echo "Pictures go to $destination (change it with Browse)."
fi

export CDSDK_SIMULATOR="$bus"
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

# No display: a virtual X server, a few seconds of Pixferry with a transfer, a screenshot.
screenshot="$PWD/$build/pixferry-screenshot.png"
display=99
while [[ -e "/tmp/.X11-unix/X$display" || -e "/tmp/.X$display-lock" ]]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
program_pid=""
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  [[ -n "${runtime:-}" ]] && rm -rf "$runtime"
  return 0
}
trap cleanup EXIT
export DISPLAY=":$display"
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"
for _ in $(seq 50); do
  [[ -e "/tmp/.X11-unix/X$display" ]] && break
  sleep 0.1
done

"$program" "$@" &
program_pid=$!
window=$(timeout 10 xdotool search --sync --name '^Pixferry$' | head -1 || true)
if [[ -z "$window" ]]; then
  import -window root "$screenshot"
elif [[ "${PIXFERRY_SHOT:-}" == about ]]; then
  # The About window: the window menu (right button), then "&About"; it is centred over
  # the dialog.
  sleep 1
  xdotool mousemove --window "$window" 20 200 click 3
  sleep 0.5
  xdotool key a
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "520x320+$(((2 * X + WIDTH) / 2 - 260))+$(((2 * Y + HEIGHT) / 2 - 160))" \
    +repage "$screenshot"
else
  sleep 1
  # Transfer (Alt+T), then catch the bars while they move.
  xdotool key --clearmodifiers alt+t || true
  sleep 2.5
  import -window "$window" "$screenshot"
  # Let the transfer finish (its closing message is a second "Pixferry" window) before
  # stopping, so no download is cut off half-way.
  for _ in $(seq 120); do
    [[ $(xdotool search --onlyvisible --name '^Pixferry$' 2>/dev/null | wc -l) -ge 2 ]] && break
    sleep 0.25
  done
fi
echo "Pixferry ran on a virtual display; screenshot: $screenshot"
