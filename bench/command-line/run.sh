#!/usr/bin/env bash
# The processor time the program's command line takes to start and end with no display:
# `pixferry --version`, and `pixferry --list` with no camera connected (the camera libraries,
# the settings and the desktop's mounts set up, the cameras looked for), against the gphoto2
# command line doing the same (`gphoto2 --version`, `gphoto2 --auto-detect`). Each round
# runs every command RUNS times (20), the sides alternating which goes first, and takes the
# median of user + system time per run (getrusage of the children). Goal: pixferry's start at
# most 50 ms of processor time.
#
# Environment: rounds as in bench/lib.sh; RUNS; BUILD folder (build/release, configured
# with its preset when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init command-line
command -v gphoto2 >/dev/null || bench_skip "missing gphoto2 (scripts/deps.sh installs it)"
bench_build pixferry
pixferry="$BUILD/app/pixferry"
work=bench/out/command-line
rm -rf "$work"
mkdir -p "$work/bus" "$work/state" "$work/config"
trap 'rm -rf "$work"' EXIT

# cpu_ms ROUND: one line of milliseconds of processor time per run, medians of RUNS runs:
# pixferry --version, gphoto2 --version, pixferry --list, gphoto2 --auto-detect.
cpu_ms() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u CDSDK_SIMULATOR \
    XDG_STATE_HOME="$PWD/$work/state" XDG_CONFIG_HOME="$PWD/$work/config" \
    python3 - "$1" "${RUNS:-20}" "$pixferry" <<'PY'
import resource, statistics, subprocess, sys
round_, runs, pixferry = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
commands = [[pixferry, "--version"], ["gphoto2", "--version"],
            [pixferry, "--list"], ["gphoto2", "--auto-detect"]]
times = [[] for _ in commands]
for run in range(runs):
    order = list(range(len(commands)))
    if (round_ + run) % 2:
        order.reverse()
    for i in order:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run(commands[i], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        times[i].append(1000 * (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime))
print(" ".join("%.3f" % statistics.median(t) for t in times))
PY
}
round() {
  local line
  line=$(cpu_ms "$1")
  read -r version gversion list detect <<<"$line"
  echo "$line $(awk -v a="$version" -v b="$gversion" 'BEGIN { printf "%.6f", a / b }') $(awk -v a="$list" -v b="$detect" 'BEGIN { printf "%.6f", a / b }')" >>"$work/rounds.txt"
  printf 'round %d: pixferry --version %.1f ms, gphoto2 --version %.1f ms, pixferry --list %.1f ms, gphoto2 --auto-detect %.1f ms (load average %s)\n' \
    "$1" "$version" "$gversion" "$list" "$detect" "$(cut -d' ' -f1 /proc/loadavg)"
}
# The spread of a few milliseconds is the clock's grain; the rounds stop at the cap or when
# the ratios settle.
bench_rounds round "$work/rounds.txt" 5 6
printf '%d rounds of %d runs, %s\n' "$BENCH_ROUND_COUNT" "${RUNS:-20}" "$(bench_load)"
printf 'median processor time: pixferry --version %s ms, pixferry --list %s ms (goal: at most 50 ms)\n' \
  "$(bench_column "$work/rounds.txt" 1 | bench_stats | cut -d' ' -f1)" \
  "$(bench_column "$work/rounds.txt" 3 | bench_stats | cut -d' ' -f1)"
bench_result_of "pixferry --version, processor ms" "$work/rounds.txt" 1 "<=" 50
bench_result_of "pixferry --list without a camera, processor ms" "$work/rounds.txt" 3 "<=" 50
bench_figure_of "pixferry --version / gphoto2 --version" "$work/rounds.txt" 5
bench_figure_of "pixferry --list / gphoto2 --auto-detect" "$work/rounds.txt" 6
