# Sourced by the transfer benchmarks after bench/lib.sh: rounds that time one way of copying
# the pictures of "$source_dir" into "$work/session" (the caller's `run_session`) against
# other programs doing the same work, each followed by `sync`, into "$work/<peer>".
#
# The caller sets: work, source_dir, count (pictures, named IMG_0001.JPG ...), label (the
# session's name in the round lines), peers (an array of names from the table below; `cp`
# when unset; `gphoto2` also needs `card`, the card's mount point as an absolute path;
# `pixferry` needs `pixferry` and `bus`), and defines run_session, which sets `session` to
# the seconds the comparison takes for the session and may set `session_transfer` to the
# seconds of the transfer alone (as the program measures it).
#
# One line per round goes to "$work/rounds.txt": the session's seconds, its transfer's
# seconds, each peer's seconds in the order of `peers`, then the ratio of the session to
# each peer and the ratio of the transfer alone to each peer. The sides take turns at going
# first, so none always finds the disk just written by the same other.

session=0 session_transfer=0
declare -A peer_seconds=()
declare -p peers >/dev/null 2>&1 || peers=(cp)

# Each peer copies every picture and then runs `sync`, which flushes every file system, as
# the goals name it; the disk was settled just before, so on a quiet machine it writes only
# the copies.
peer_cp() { cp -- "$source_dir"/* "$work/cp/" && sync; }
# The gphoto2 command line reads the card through libgphoto2's disk port, as a camera, and
# writes each picture under its camera name into the current folder.
peer_gphoto2() {
  (cd "$work/gphoto2" && gphoto2 --port "disk:$card" --get-all-files --quiet >/dev/null) && sync
}
peer_rsync() { rsync -a -- "$source_dir"/ "$work/rsync/" && sync; }
# The program's command line, a whole process: its start, the settings read, the camera found
# and checked for room, the transfer (copies flushed before they get their names, as the
# session's), exit. It syncs nothing beyond its own copies. Needs `pixferry` (the program)
# and `bus` (the simulated cameras' folder); its settings and import record are fresh each
# time.
peer_pixferry() {
  CDSDK_SIMULATOR="$bus" XDG_STATE_HOME="$PWD/$work/pixferry-state" \
    XDG_CONFIG_HOME="$PWD/$work/pixferry-state/config" \
    "$pixferry" --transfer --to "$work/pixferry" --no-upright --quiet
}

run_peer() {
  local seconds
  bench_prepare "$work/$1" "$work/$1-state"
  bench_time seconds "peer_$1"
  peer_seconds[$1]=$seconds
}

# Whole copies on every side, checked after the clocks: the count, and one picture by content.
check_copies() {
  local dir last
  last=$(printf 'IMG_%04d.JPG' "$count")
  for dir in "$work/session" "${peers[@]/#/$work/}"; do
    if [[ $(find "$dir" -type f | wc -l) -ne $count ]] || ! cmp -s "$source_dir/$last" "$dir/$last"; then
      echo "the copies in $dir are incomplete or differ" >&2
      exit 1
    fi
  done
}

# The column of rounds.txt that holds the ratio of the session (whole) or of its transfer
# alone (transfer) to a peer.
ratio_column() {
  local kind=$1 peer=$2 i
  for i in "${!peers[@]}"; do
    [[ ${peers[$i]} == "$peer" ]] || continue
    if [[ $kind == whole ]]; then
      echo $((3 + ${#peers[@]} + i))
    else
      echo $((3 + 2 * ${#peers[@]} + i))
    fi
  done
}

compare_round() {
  local sides=(session "${peers[@]}") first=$(($1 % (${#peers[@]} + 1))) i side line summary
  session_transfer=0
  for ((i = 0; i < ${#sides[@]}; i++)); do
    side=${sides[$(((first + i) % ${#sides[@]}))]}
    if [[ $side == session ]]; then run_session; else run_peer "$side"; fi
  done
  check_copies
  line="$session $session_transfer"
  summary=$(printf '%s %.2f s' "$label" "$session")
  for side in "${peers[@]}"; do
    line+=" ${peer_seconds[$side]}"
    if [[ $side == pixferry ]]; then
      summary+=$(printf ', pixferry --transfer %.2f s' "${peer_seconds[$side]}")
    else
      summary+=$(printf ', %s+sync %.2f s' "$side" "${peer_seconds[$side]}")
    fi
  done
  for side in "${peers[@]}"; do
    line+=" $(awk -v a="$session" -v b="${peer_seconds[$side]}" 'BEGIN { printf "%.6f", a / b }')"
  done
  for side in "${peers[@]}"; do
    line+=" $(awk -v a="$session_transfer" -v b="${peer_seconds[$side]}" 'BEGIN { printf "%.6f", a / b }')"
  done
  echo "$line" >>"$work/rounds.txt"
  printf 'round %d: %s (load average %s)\n' "$1" "$summary" "$(cut -d' ' -f1 /proc/loadavg)"
}
