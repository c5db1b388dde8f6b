#!/usr/bin/env bash
# Runs every benchmark of the project that exists here, one after another, and ends with one
# table: benchmark, figure, goal, measured, met or not.
#
#   bench/run-all.sh [NAME...]    NAME picks benchmarks by name (transfer, transfer/repeat,
#                                 orientation, ...); all of them when none is given
#
# A benchmark is a script that prints, per figure, a line
#   BENCH-RESULT<TAB>benchmark<TAB>figure<TAB>measured<TAB>goal<TAB>met|not met
# (bench/lib.sh has helpers for it). One that cannot run here (no camera, a missing tool)
# exits 77, best after a line BENCH-SKIP<TAB>benchmark<TAB>reason, and is listed as skipped.
# The environment passes through (ROUNDS, COUNT, BUILD, ...). Each benchmark's output is also
# kept in bench/out/run-all/NAME.log. Exits 1 when a benchmark failed (its figures printed
# before that still count); a goal not met is a figure, not a failure.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

known=(transfer/run.sh transfer/real-card.sh transfer/repeat.sh transfer/dated.sh command-line/run.sh
  erase-check/run.sh orientation/run.sh
  responsiveness/run.sh idle-poll/run.sh)
scripts=()
for script in "${known[@]}" $(cd bench && ls -- */run.sh 2>/dev/null); do
  [[ -f bench/$script && " ${scripts[*]} " != *" $script "* ]] && scripts+=("$script")
done

# transfer/run.sh is "transfer", transfer/repeat.sh "transfer/repeat".
name_of() { local name=${1%.sh}; echo "${name%/run}"; }

wanted() {
  (($# == 1)) && return 0
  local name=$1 pick
  shift
  for pick in "$@"; do [[ $pick == "$name" ]] && return 0; done
  return 1
}

logs=bench/out/run-all
mkdir -p "$logs"
rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
failed=0
for script in "${scripts[@]}"; do
  name=$(name_of "$script")
  wanted "$name" "$@" || continue
  log="$logs/${name//\//-}.log"
  echo "=== $name (bench/$script)"
  bash "bench/$script" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  last=$(grep -v '^BENCH-' "$log" | tail -1)
  skip=$(awk -F'\t' '$1 == "BENCH-SKIP" { print $3; exit }' "$log")
  # Reordered to the table's columns: benchmark, figure, goal, measured, met.
  awk -F'\t' -v OFS='\t' '$1 == "BENCH-RESULT" { print $2, $3, $5, $4, $6 }' "$log" >>"$rows"
  if ((status == 77)) || [[ -n $skip ]]; then
    printf '%s\t-\t-\tskipped: %s\t-\n' "$name" "${skip:-$last}" >>"$rows"
  elif ((status != 0)); then
    printf '%s\t-\t-\tfailed (exit %d): %s\t-\n' "$name" "$status" "$last" >>"$rows"
    failed=1
  elif ! grep -q '^BENCH-RESULT' "$log"; then
    printf '%s\t-\t-\tno figures: %s\t-\n' "$name" "$last" >>"$rows"
  fi
done

echo
echo "=== Benchmarks (load average over 1, 5, 15 minutes: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors)"
{
  printf 'benchmark\tfigure\tgoal\tmeasured\tmet\n'
  cat "$rows"
} | awk -F'\t' '
  { for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } }
  END {
    for (r = 1; r <= NR; r++) {
      line = ""
      for (i = 1; i <= 5; i++) line = line sprintf(i < 5 ? "%-" w[i] "s  " : "%s", cell[r, i])
      print line
      if (r == 1) {
        line = ""
        for (i = 1; i <= 5; i++) { dash = sprintf("%" w[i] "s", ""); gsub(/ /, "-", dash); line = line dash (i < 5 ? "  " : "") }
        print line
      }
    }
  }'
awk -v n="$(nproc)" '$1 >= n { print "note: the machine was busy (load average " $1 " on " n \
  " processors); only figures from a quiet machine compare with each other and with the goals" }' /proc/loadavg
exit "$failed"
