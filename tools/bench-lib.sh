# What tools/bench-program.sh and tools/bench-windows.sh share: making the text files and
# timing two commands in turn. Sourced, with WORK set to the folder of the files.

# Makes $WORK/NAME of SIZE bytes and LINES lines once, of web_text.py's KIND (formatted by
# default) in CODEC (utf-8 by default); later runs reuse it.
make_text() {
  local name=$1 size=$2 lines=$3 kind=${4:-formatted} codec=${5:-utf-8}
  if [ ! -f "$WORK/$name" ]; then
    python3 tools/web_text.py "$WORK/$name.new" "$size" "$lines" --kind "$kind" \
      --encoding "$codec" 2>/dev/null
    mv "$WORK/$name.new" "$WORK/$name"
  fi
}

# Prints the seconds that running the command "$@" takes; fails, naming the command, when
# the command does, so that a failed run is never read as a time (callers run under set -e).
seconds() {
  local start=$EPOCHREALTIME status=0
  "$@" || status=$?
  local stop=$EPOCHREALTIME
  if [ "$status" -ne 0 ]; then
    echo "bench: '$*' failed (status $status): no time taken" >&2
    return 1
  fi
  python3 -c "print(f'{$stop - $start:.4f}')"
}

# Prints the median of its arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints A / B.
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# Times the caller's `program` and the command $2 on file $1 in turn, $3 rounds, putting
# the file back with the caller's `restore` after each conversion and removing FILE.out
# after each run of the other; prints both medians. With a fourth argument, a command that
# converts as `program` does (another build, say), times it too in the same rounds, after
# the other two, and prints its median third.
side_by_side() {
  local file=$1 other=$2 rounds=$3 third=${4:-} p=() o=() t=()
  for ((i = 0; i < rounds; i++)); do
    p+=("$(seconds program "$file")")
    restore "$file"
    o+=("$(seconds "$other" "$file")")
    rm -f "$file.out"
    if [ -n "$third" ]; then
      t+=("$(seconds "$third" "$file")")
      restore "$file"
    fi
  done
  echo "$(median "${p[@]}") $(median "${o[@]}")${third:+ $(median "${t[@]}")}"
}
