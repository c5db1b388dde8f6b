# shellcheck shell=bash
# Shared helpers for the benchmark scripts (bash). A script in bench/NAME/ starts with
#   cd "$(dirname "$0")/../.." && source bench/lib.sh && bench_init NAME
# (the helpers run from the top of the tree) and ends with its bench_result lines.
#
# Every benchmark times only the work it names. Preparation (removing earlier output, making
# folders, sync, letting the kernel's writeback settle) runs before the clock starts, the
# same for every side of a comparison, and the sides alternate their order from round to
# round. Rounds continue until the per-round ratios agree or a round cap is reached.
#
#   bench_init NAME            names the benchmark (for its result lines); call first
#   bench_build TARGET...      configures $BUILD when needed and builds the targets;
#                              BUILD defaults to build/release (release preset)
#   bench_skip REASON          prints why the benchmark cannot run here and exits 77,
#                              which bench/run-all.sh reports as skipped
#   bench_prepare [DIR...]     removes each DIR and makes it again empty, then bench_settle
#   bench_settle               syncs until Dirty + Writeback in /proc/meminfo are below
#                              BENCH_SETTLE_KB (2048), or BENCH_SETTLE_SECONDS (10) passed
#   bench_time VAR CMD...      runs CMD (its output goes on), stores its wall-clock seconds
#                              in VAR and returns CMD's exit status
#   bench_rounds FN FILE COL...
#                              calls `FN ROUND` for ROUND = 1, 2, ...; FN appends one line of
#                              figures to FILE per round. After BENCH_MIN_ROUNDS (5) it stops
#                              as soon as every column COL (1-based) of FILE has a spread
#                              within BENCH_SPREAD percent (5), or after BENCH_MAX_ROUNDS
#                              (15). ROUNDS fixes the number. Sets BENCH_ROUND_COUNT and
#                              records the load average after every round for bench_load.
#   bench_second_transfer_round ROUND FILE CMD...
#                              runs CMD, a timer of counting against a second transfer that
#                              prints "COUNTING TRANSFER RATIO" (seconds, seconds, median
#                              ratio), appends that line to FILE and reports the round
#   bench_stats                reads numbers, one a line, and prints
#                              "median q1 q3 spread": q1 and q3 are the quartiles and spread
#                              is the larger distance from the median to a quartile, in
#                              percent of the median (so the middle half of the rounds lies
#                              within +-spread %)
#   bench_column FILE COL      prints column COL of FILE, one number a line
#   bench_describe FILE COL    "MEDIAN (IQR Q1-Q3, +-SPREAD %)" of that column
#   bench_load                 "load average L (A-B during the rounds) on N processors"
#   bench_result FIGURE VALUE OP GOAL [NOTE]
#                              prints the result line bench/run-all.sh collects:
#                              BENCH-RESULT<TAB>name<TAB>figure<TAB>measured<TAB>goal<TAB>met
#                              where measured is "VALUE NOTE", goal is "OP GOAL" (OP <= or
#                              >=) and met is "met" or "not met"
#   bench_result_of FIGURE FILE COL OP GOAL [EXTRA]
#                              bench_result for the median of column COL of FILE, noting
#                              its spread, the number of rounds, the load average and EXTRA
#   bench_figure_of FIGURE FILE COL [EXTRA]
#                              the same line for a figure without a goal (a ratio to another
#                              peer, shown beside those with goals): goal and met are "-"
#
# Result lines may also be printed without this file; bench/run-all.sh needs only them.

bench_name=unnamed
bench_loads=()

bench_init() {
  bench_name=$1
  bench_loads=()
  BUILD=${BUILD:-build/release}
}

bench_build() {
  if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
    cmake --preset "$(basename "$BUILD")" >/dev/null
  fi
  local log
  log=$(mktemp)
  if ! cmake --build "$BUILD" --target "$@" -j2 >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

bench_skip() {
  echo "$bench_name cannot run here: $1"
  printf 'BENCH-SKIP\t%s\t%s\n' "$bench_name" "$1"
  exit 77
}

# Fills DIR with COUNT random pictures of BYTES each, named IMG_0001.JPG ... as a camera names them.
bench_make_pictures() {
  local dir=$1 count=$2 bytes=$3 i
  mkdir -p "$dir"
  for ((i = 1; i <= count; i++)); do
    head -c "$bytes" /dev/urandom >"$(printf '%s/IMG_%04d.JPG' "$dir" "$i")"
  done
}

bench_second_transfer_round() {
  local round=$1 file=$2 counting transfer ratio
  shift 2
  read -r counting transfer ratio < <("$@")
  echo "$counting $transfer $ratio" >>"$file"
  printf 'round %d: median counting %.3f ms, median second transfer %.3f ms, median ratio %.3f\n' \
    "$round" "$(awk -v s="$counting" 'BEGIN { print s * 1000 }')" \
    "$(awk -v s="$transfer" 'BEGIN { print s * 1000 }')" "$ratio"
}

bench_prepare() {
  local dir
  for dir in "$@"; do
    rm -rf -- "$dir"
    mkdir -p -- "$dir"
  done
  bench_settle
}

bench_settle() {
  local waited=0 pending
  # sync writes what is dirty now; what other programs dirty meanwhile is synced again, so
  # that little is left for the kernel to write while the clock runs.
  while :; do
    sync
    pending=$(awk '/^(Dirty|Writeback):/ { kb += $2 } END { print kb + 0 }' /proc/meminfo)
    ((pending <= ${BENCH_SETTLE_KB:-2048})) && return 0
    # Other programs keep writing on a busy machine; go on rather than wait for ever.
    if ((waited >= ${BENCH_SETTLE_SECONDS:-10} * 10)); then
      echo "note: $pending KB still to be written after ${BENCH_SETTLE_SECONDS:-10} s; the machine is busy" >&2
      return 0
    fi
    sleep 0.2
    ((waited += 2))
  done
}

bench_time() {
  local var=$1 start end status=0
  shift
  start=$(date +%s%N)
  "$@" || status=$?
  end=$(date +%s%N)
  printf -v "$var" '%s' "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')"
  return "$status"
}

bench_stats() {
  sort -g | awk '
    function quantile(p,   h, i) { h = 1 + (NR - 1) * p; i = int(h); return v[i] + (h - i) * (v[i + 1] - v[i]) }
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "0 0 0 0"; exit }
      v[NR + 1] = v[NR]
      m = quantile(0.5); q1 = quantile(0.25); q3 = quantile(0.75)
      d = (m - q1 > q3 - m) ? m - q1 : q3 - m
      printf "%.6g %.6g %.6g %.2f\n", m, q1, q3, (m != 0) ? 100 * d / m : 0
    }'
}

bench_column() { awk -v c="$2" '{ print $c }' "$1"; }

bench_describe() {
  bench_column "$1" "$2" | bench_stats |
    awk '{ printf "%.3f (IQR %.3f-%.3f, +-%.1f %%)", $1, $2, $3, $4 }'
}

bench_rounds() {
  local round_fn=$1 file=$2
  shift 2
  local min=${BENCH_MIN_ROUNDS:-5} max=${BENCH_MAX_ROUNDS:-15} limit=${BENCH_SPREAD:-5}
  if [[ -n ${ROUNDS:-} ]]; then min=$ROUNDS max=$ROUNDS; fi
  local round col steady
  : >"$file"
  bench_loads=()
  for ((round = 1; round <= max; round++)); do
    "$round_fn" "$round"
    bench_loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    BENCH_ROUND_COUNT=$round
    ((round < min)) && continue
    steady=1
    for col in "$@"; do
      bench_column "$file" "$col" | bench_stats |
        awk -v l="$limit" '{ exit !($4 <= l) }' || steady=0
    done
    ((steady)) && break
  done
  return 0
}

bench_load() {
  local now
  now=$(cut -d' ' -f1 /proc/loadavg)
  if ((${#bench_loads[@]})); then
    printf '%s\n' "${bench_loads[@]}" | sort -g |
      awk -v now="$now" -v n="$(nproc)" '{ v[NR] = $1 } END {
        printf "load average %s (%s-%s during the rounds) on %d processors", now, v[1], v[NR], n }'
  else
    printf 'load average %s on %d processors' "$now" "$(nproc)"
  fi
}

bench_result() {
  local figure=$1 value=$2 op=$3 goal=$4 note=${5:-} met
  met=$(awk -v v="$value" -v g="$goal" -v op="$op" 'BEGIN {
    ok = (op == "<=") ? (v <= g) : (v >= g); print ok ? "met" : "not met" }')
  printf 'BENCH-RESULT\t%s\t%s\t%s\t%s %s\t%s\n' "$bench_name" "$figure" \
    "$value${note:+ $note}" "$op" "$goal" "$met"
}

# "MEDIAN (+-SPREAD %, N rounds, load L; EXTRA)" of a column, for the measured cell.
bench_median_note() {
  local file=$1 col=$2 extra=${3:-} median spread
  read -r median _ _ spread < <(bench_column "$file" "$col" | bench_stats)
  printf '%.3f (+-%s %%, %s rounds, load %s%s)' "$median" "$spread" "${BENCH_ROUND_COUNT:-?}" \
    "$(cut -d' ' -f1 /proc/loadavg)" "${extra:+; $extra}"
}

bench_result_of() {
  local figure=$1 file=$2 col=$3 op=$4 goal=$5 extra=${6:-} measured
  measured=$(bench_median_note "$file" "$col" "$extra")
  bench_result "$figure" "${measured%% *}" "$op" "$goal" "${measured#* }"
}

bench_figure_of() {
  printf 'BENCH-RESULT\t%s\t%s\t%s\t-\t-\n' "$bench_name" "$1" "$(bench_median_note "$2" "$3" "${4:-}")"
}
