#!/usr/bin/env bash
# Idle polling with real cameras: 1800 polls (an hour at one per 2 s) with no camera
# connected, made as the dialog makes them (start the SDK, list the cameras, finish it).
# Goals: the process grows by less than 1 MB, and each poll after the first costs less than
# 1 ms of processor time.
#
# Environment: POLLS (1800); BUILD folder (build/release, configured when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
source bench/lib.sh

bench_init idle-poll
polls=${POLLS:-1800}
bench_build bench_idle_poll

read -r cameras growth_kb cpu_ms < <(env -u CDSDK_SIMULATOR "$BUILD/bench/idle-poll/bench_idle_poll" "$polls")
echo "$polls polls, $cameras camera(s) listed: grew $growth_kb KB, $cpu_ms ms processor time per poll"
bench_result "growth over $polls polls (KB)" "$growth_kb" "<=" 1024
bench_result "processor time per poll after the first (ms)" "$cpu_ms" "<=" 1
