#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each over its seed corpus: first every saved crash input of fuzz/regressions/TARGET
# once, then fuzzing for FUZZ_SECONDS (default 30) per target. Fails on any crash or
# sanitizer report; a new crash input is kept in build/fuzz/artifacts/ (add it to
# fuzz/regressions/TARGET/ once fixed).
#   fuzz/run.sh               every target for FUZZ_SECONDS
#   fuzz/run.sh --long N      every target for N minutes, for long campaigns
#   fuzz/run.sh [...] TARGET  only the targets named (exif, camera_json, orientation,
#                             cmdline, qbreg, registry_store)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
targets=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --long)
      [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "usage: fuzz/run.sh [--long MINUTES] [TARGET...]" >&2; exit 2; }
      seconds=$(($2 * 60))
      shift 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ ${#targets[@]} -gt 0 ]] || targets=(exif camera_json orientation cmdline qbreg registry_store)

# Largest input per target: room for what the parser reads, no more, so every execution
# stays quick (a registry store of a few keys is 20 KB; the EXIF segment sits at the start).
declare -A max_len=([exif]=24576 [camera_json]=8192 [orientation]=16384 [cmdline]=1024
                    [qbreg]=1024 [registry_store]=32768)

build=build/fuzz
artifacts=$build/artifacts
photos=../shared/testdata/photos
# The registry targets never read the machine's default-user store.
export QUILLBOX_DEFAULT_USER_STORE=$PWD/$build/no-default-user.db
# The targets write scratch files; on tmpfs the store's fsyncs cost nothing.
if [[ -z ${TMPDIR:-} && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQB_BUILD_FUZZ=ON -DQB_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/%/_fuzzer}"
mkdir -p "$artifacts"

failed() {  # log
  [[ $1 -ne 0 ]] || grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$2"
}

# fuzz_target TARGET: replays TARGET's saved crash inputs, then fuzzes it for $seconds; says
# how it went in one line (the log's end first when it failed) and keeps its number of
# executions in $build/TARGET.executions.
fuzz_target() {
  local target=$1
  local fuzzer=$build/fuzz/${target}_fuzzer
  # Targets print nothing of interest; qbreg's messages would only flood the log.
  local options=(-timeout=25 -rss_limit_mb=4096 -close_fd_mask=3 -artifact_prefix="$artifacts/$target-")
  local log=$build/$target.log status executions

  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    status=0
    "$fuzzer" "${options[@]}" fuzz/regressions/"$target"/* >"$log" 2>&1 || status=$?
    if failed "$status" "$log"; then
      tail -n 40 "$log"
      echo "$target: a saved crash input fails again (log: $log)"
      return 1
    fi
  fi

  local corpus=fuzz/corpus-work/$target
  mkdir -p "$corpus"
  cp fuzz/seeds/"$target"/* "$corpus/"
  if [[ $target == exif && -d $photos ]]; then
    # Only the start of a picture holds its EXIF segment. Flatten the folders into the name
    # so pictures of the same name cannot collide.
    local picture relative
    while IFS= read -r -d '' picture; do
      relative=${picture#"$photos"/}
      head -c "${max_len[exif]}" "$picture" >"$corpus/photo-${relative//\//_}"
    done < <(find "$photos" -type f -name '*.jpg' -print0)
  fi

  status=0
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
    -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
  executions=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  echo "${executions:-0}" >"$build/$target.executions"
  if failed "$status" "$log"; then
    tail -n 60 "$log"
    echo "$target: FAILED after ${executions:-?} executions (log: $log, inputs: $artifacts)"
    return 1
  fi
  echo "$target: ${executions:-?} executions in $seconds s ($((${executions:-0} / seconds))/s), no crash or sanitizer report"
}

# The targets run side by side, one a processor core (FUZZ_JOBS), each for its full time;
# their reports follow in the order of the targets.
jobs=${FUZZ_JOBS:-$(nproc)}
declare -A pid
for target in "${targets[@]}"; do
  [[ -n ${max_len[$target]:-} ]] || { echo "unknown fuzz target $target" >&2; exit 2; }
done
for target in "${targets[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  rm -f "$build/$target.executions"
  fuzz_target "$target" >"$build/$target.result" 2>&1 &
  pid[$target]=$!
done
total=0
status=0
for target in "${targets[@]}"; do
  wait "${pid[$target]}" || status=1
  cat "$build/$target.result"
  total=$((total + $(cat "$build/$target.executions" 2>/dev/null || echo 0)))
done
[[ $status -eq 0 ]] || exit 1
echo "fuzz: $total executions over ${#targets[@]} targets, no crash or sanitizer report"
