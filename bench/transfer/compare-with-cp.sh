# Sourced by the transfer benchmarks after bench/lib.sh: rounds that time one way of copying
# the pictures of "$source_dir" into "$work/session" (the caller's `run_session`, which sets
# `session` to its seconds) against `cp` followed by `sync` into "$work/cp".
#
# The caller sets: work, source_dir, count (pictures, named IMG_0001.JPG ...), label (the
# session's name in the round lines), and defines run_session.

session=0 plain=0  # seconds of the latest run of each side

# `sync` flushes every file system, as the goal names it; the disk was settled just before,
# so on a quiet machine it writes only the copies.
copy_and_sync() { cp -- "$source_dir"/* "$work/cp/" && sync; }

run_cp() {
  bench_prepare "$work/cp"
  bench_time plain copy_and_sync
}

# Whole copies on both sides, checked after the clock: the count, and one picture by content.
check_copies() {
  local dir last
  last=$(printf 'IMG_%04d.JPG' "$count")
  for dir in "$work/session" "$work/cp"; do
    if [[ $(find "$dir" -type f | wc -l) -ne $count ]] || ! cmp -s "$source_dir/$last" "$dir/$last"; then
      echo "the copies in $dir are incomplete or differ" >&2
      exit 1
    fi
  done
}

# One round; the two sides alternate which goes first.
compare_round() {
  if (($1 % 2)); then
    run_session
    run_cp
  else
    run_cp
    run_session
  fi
  check_copies
  local ratio
  ratio=$(awk -v a="$session" -v b="$plain" 'BEGIN { printf "%.6f", a / b }')
  echo "$session $plain $ratio" >>"$work/rounds.txt"
  printf 'round %d: %s %.2f s, cp+sync %.2f s, ratio %.3f (load average %s)\n' \
    "$1" "$label" "$session" "$plain" "$ratio" "$(cut -d' ' -f1 /proc/loadavg)"
}
