#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs the EXIF reader's target over the seed corpus: the checked-in seeds and, when
# present, the shared test pictures. Fails on any crash or sanitizer report.
# FUZZ_SECONDS sets the running time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
seconds=${FUZZ_SECONDS:-60}
corpus=fuzz/corpus-work/exif
photos=../shared/testdata/photos
artifacts=$build/artifacts
log=$build/exif_fuzzer.log
max_len=24576

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQB_BUILD_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target exif_fuzzer -j2

mkdir -p "$corpus" "$artifacts"
cp fuzz/seeds/exif/* "$corpus/"
if [[ -d "$photos" ]]; then
  # Only the start of a picture holds its EXIF segment: the rest would only slow every
  # lookup down. Flatten the folders into the name so pictures of the same name cannot collide.
  while IFS= read -r -d '' picture; do
    relative=${picture#"$photos"/}
    head -c "$max_len" "$picture" >"$corpus/photo-${relative//\//_}"
  done < <(find "$photos" -type f -name '*.jpg' -print0)
else
  echo "note: no test pictures at $photos; fuzzing from the checked-in seeds only"
fi

status=0
"$build/fuzz/exif_fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=25 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?

executions=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
if [[ $status -ne 0 ]] || grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$log"; then
  tail -n 60 "$log"
  echo "exif_fuzzer: FAILED after ${executions:-?} executions (log: $log, inputs: $artifacts)"
  exit 1
fi
echo "exif_fuzzer: ${executions:-?} executions in ${seconds} s, no crash or sanitizer report"
