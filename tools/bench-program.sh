#!/usr/bin/env bash
# Times the program against the cost of copying the file, side by side, and prints ratios.
#
#   tools/bench-program.sh [ROUNDS]
#
# Builds a release build in build/bench (with the kernel benchmark), generates a 100 MB web
# text file of about 93,000 CR LF lines (tools/web_text.py), then, ROUNDS times (default 7),
# runs in turn
#   program:  quorvast FILE              (reads, flattens, writes FILE.tmp, fsync, renames)
#   floor:    cat FILE > OUT && sync OUT
# and prints the medians, their ratio and the program's peak memory. On a 5 MB file it
# compares the program with a sed and tr pipeline doing the same rules, and it times a
# 300 KB style sheet, start-up included. Needs bash 5, python3 and GNU time
# (apt-get install time). Not for CI: the figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-7}
BUILD=${BUILD:-build/bench}
WORK=${WORK:-${TMPDIR:-/tmp}/quorvast-bench}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVAST_TESTS=OFF \
  -DQUORVAST_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" >/dev/null
PROGRAM=$(realpath "$BUILD/quorvast")
mkdir -p "$WORK"
export LC_ALL=C.UTF-8

# Makes $WORK/NAME of SIZE bytes and LINES lines once; later runs reuse it.
make_text() {
  local name=$1 size=$2 lines=$3
  if [ ! -f "$WORK/$name" ]; then
    python3 tools/web_text.py "$WORK/$name.new" "$size" "$lines"
    mv "$WORK/$name.new" "$WORK/$name"
  fi
  cp "$WORK/$name" "$WORK/run-$name"
}

# Prints the seconds that running the command "$@" takes.
seconds() {
  local start=$EPOCHREALTIME
  "$@"
  local stop=$EPOCHREALTIME
  python3 -c "print(f'{$stop - $start:.4f}')"
}

# Prints the median of its arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Prints A / B.
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# Converts FILE in place, then puts the original back (not timed).
program() { "$PROGRAM" "$1"; }
restore() { mv -f "$1.bak" "$1"; }
floor() { cat "$1" > "$1.out" && sync "$1.out"; }
pipeline() {
  tr '\t' ' ' < "$1" | sed -e 's/\r$//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' \
    -e 's/  */ /g' | tr -d '\n' > "$1.out" && sync "$1.out"
}

# Times `program` and the command $2 on file $1 in turn, $3 rounds; prints both medians.
side_by_side() {
  local file=$1 other=$2 rounds=$3 p=() o=()
  for ((i = 0; i < rounds; i++)); do
    p+=("$(seconds program "$file")")
    restore "$file"
    o+=("$(seconds "$other" "$file")")
    rm -f "$file.out"
  done
  echo "$(median "${p[@]}") $(median "${o[@]}")"
}

make_text web-100mb.css 100000000 93000
BIG="$WORK/run-web-100mb.css"
read -r prog_s floor_s < <(side_by_side "$BIG" floor "$ROUNDS")
peak_kib=$(/usr/bin/time -f %M "$PROGRAM" "$BIG" 2>&1 >/dev/null | tail -1)
restore "$BIG"
mb=$(python3 -c "print(f'{$(stat -c %s "$BIG") / 1e6:.0f}')")
echo "100 MB file ($mb MB, $(tr -cd '\n' < "$BIG" | wc -c) lines), median of $ROUNDS rounds:"
echo "  program  $prog_s s"
echo "  floor    $floor_s s   (cat FILE > OUT && sync OUT)"
echo "  ratio    $(ratio "$prog_s" "$floor_s")"
echo "  peak memory of the program: $((peak_kib / 1024)).$(((peak_kib % 1024) * 10 / 1024)) MiB"

make_text web-5mb.css 5000000 4650
SMALL="$WORK/run-web-5mb.css"
read -r prog_s sed_s < <(side_by_side "$SMALL" pipeline 3)
pipeline "$SMALL"
program "$SMALL"
same=$(cmp -s "$SMALL" "$SMALL.out" && echo same || echo different)
restore "$SMALL"
rm -f "$SMALL.out"
echo "5 MB file, median of 3 rounds:"
echo "  program  $prog_s s"
echo "  sed+tr   $sed_s s   (output: $same)"
echo "  sed+tr / program  $(ratio "$sed_s" "$prog_s")"

make_text web-300kb.css 300000 2000
SHEET="$WORK/run-web-300kb.css"
read -r prog_s floor_s < <(side_by_side "$SHEET" floor 21)
echo "300 KB style sheet, median of 21 rounds, start-up included:"
echo "  program  $(python3 -c "print(f'{$prog_s * 1000:.1f}')") ms"
echo "  floor    $(python3 -c "print(f'{$floor_s * 1000:.1f}')") ms"

echo "Kernel alone, in memory, one core:"
"$BUILD/flatten_bench" --benchmark_min_time=0.5 2>/dev/null |
  awk '/bytes_per_second/ { for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) { sub("bytes_per_second=", "", $i); printf "  %-24s %s\n", $1, $i } }'
