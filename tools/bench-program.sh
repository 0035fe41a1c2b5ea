#!/usr/bin/env bash
# Times the program against the cost of copying the file, side by side, and prints ratios.
#
#   tools/bench-program.sh [ROUNDS]
#
# Builds a release build in build/bench (with the kernel benchmark) and, for each kind of
# text below, generates a web text file of SIZE_MB megabytes (100 by default; about 930 CR LF
# lines a megabyte, tools/web_text.py), then, ROUNDS times (default 7), runs in turn
#   program:  quorvast FILE              (reads, flattens, writes FILE.tmp, fsync, renames)
#   floor:    cat FILE > OUT && sync OUT
# under the kind's locale, and prints the medians and their ratio. The kinds: formatted and
# minified web text, mostly Russian text in UTF-8, in CP1251 and in KOI8-R under their
# locales, the UTF-8 one under ru_RU.CP1251 too, unusual spacing (in UTF-8, under
# ru_RU.UTF-8 and under ru_RU.CP1251, as a Russian system reads it), and mostly Chinese,
# Japanese and Korean text in GB18030, SHIFT_JIS, EUC-KR and BIG5 under theirs. A missing
# locale is made with localedef when run as root, else named. Then it prints the program's
# peak memory on the formatted file, compares the program with a sed and tr pipeline on a
# 5 MB file, times a 300 KB style sheet, start-up included, and runs the kernel benchmark.
# Needs bash 5, python3 and GNU time (apt-get install time). KINDS="formatted spacing"
# times only those kinds. BASELINE=OTHER/quorvast times another build of the program (the
# one before a change, say) as a third side of the kinds' rounds, with its own ratio to the
# floor. Not for CI: the figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-7}
SIZE_MB=${SIZE_MB:-100}
BUILD=${BUILD:-build/bench}
WORK=${WORK:-${TMPDIR:-/tmp}/quorvast-bench}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVAST_TESTS=OFF \
  -DQUORVAST_BENCHMARKS=ON -DQUORVAST_QT=OFF >/dev/null
cmake --build "$BUILD" >/dev/null
PROGRAM=$(realpath "$BUILD/quorvast")
mkdir -p "$WORK"
export LC_ALL=C.UTF-8

# shellcheck source=tools/bench-lib.sh
source tools/bench-lib.sh

# Makes locale NAME (language_TERRITORY.CHARSET) unless the system has it.
need_locale() {
  local name=$1 charmap=${1#*.}
  has_locale "$name" && return
  [ "$charmap" = SJIS ] && charmap=SHIFT_JIS
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench-program.sh: the locale $name is missing; as root:" \
      "localedef -c -i ${name%%.*} -f $charmap $name" >&2
    exit 1
  fi
  # SHIFT_JIS is not ASCII-compatible by localedef's rules: -c makes the locale all the same.
  localedef -c -i "${name%%.*}" -f "$charmap" "$name" || true
  has_locale "$name" || { echo "bench-program.sh: localedef did not make $name" >&2; exit 1; }
}

# Returns whether the system has locale NAME, in any spelling of its character set.
has_locale() {
  local folded
  folded=$(echo "$1" | tr '[:upper:]' '[:lower:]' | tr -d -- '-')
  locale -a | tr '[:upper:]' '[:lower:]' | tr -d -- '-' | grep -qx "$folded"
}

# Converts FILE in place under the locale $RUN_LOCALE, then puts the original back (not
# timed).
RUN_LOCALE=C.UTF-8
program() {
  LC_ALL=$RUN_LOCALE "$PROGRAM" "$1" ||
    { echo "bench-program.sh: quorvast failed on $1 under $RUN_LOCALE" >&2; return 1; }
}
baseline() {
  LC_ALL=$RUN_LOCALE "$BASELINE" "$1" ||
    { echo "bench-program.sh: $BASELINE failed on $1 under $RUN_LOCALE" >&2; return 1; }
}
restore() { mv -f "$1.bak" "$1"; }
floor() { cat "$1" > "$1.out" && sync "$1.out"; }
pipeline() {
  tr '\t' ' ' < "$1" | sed -e 's/\r$//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' \
    -e 's/  */ /g' | tr -d '\n' > "$1.out" && sync "$1.out"
}

# Each kind: its name, web_text.py's kind and codec, and the locale the program runs under.
ALL_KINDS=(
  "formatted formatted utf-8 C.UTF-8"
  "minified minified utf-8 C.UTF-8"
  "russian-utf8 russian utf-8 ru_RU.UTF-8"
  "russian-cp1251 russian cp1251 ru_RU.CP1251"
  "russian-utf8-under-cp1251 russian utf-8 ru_RU.CP1251"
  "russian-koi8r russian koi8_r ru_RU.KOI8-R"
  "spacing spacing utf-8 ru_RU.UTF-8"
  "spacing-under-cp1251 spacing utf-8 ru_RU.CP1251"
  "chinese-gb18030 chinese gb18030 zh_CN.GB18030"
  "japanese-shift_jis japanese shift_jis ja_JP.SJIS"
  "korean-euc_kr korean euc_kr ko_KR.EUC-KR"
  "chinese-big5 taiwanese big5 zh_TW.BIG5"
)
size=$((SIZE_MB * 1000000))
lines=$((SIZE_MB * 930))
echo "Whole program against the floor (cat FILE > OUT && sync OUT), $SIZE_MB MB files," \
  "median of $ROUNDS rounds in turn:"
if [ -n "${BASELINE:-}" ]; then
  BASELINE=$(realpath "$BASELINE")
  printf '  %-26s %-14s %9s %9s %6s %9s %10s\n' kind locale program floor ratio baseline \
    'base ratio'
else
  printf '  %-26s %-14s %9s %9s %6s\n' kind locale program floor ratio
fi
for entry in "${ALL_KINDS[@]}"; do
  read -r name kind codec run_locale <<<"$entry"
  case " ${KINDS:-$name} " in *" $name "*) ;; *) continue ;; esac
  need_locale "$run_locale"
  file_kind=$kind-$codec
  make_text "$file_kind-${SIZE_MB}mb.txt" "$size" "$lines" "$kind" "$codec"
  cp "$WORK/$file_kind-${SIZE_MB}mb.txt" "$WORK/run-$file_kind-${SIZE_MB}mb.txt"
  RUN_LOCALE=$run_locale
  # A file the program refuses under the kind's locale (UTF-8 that the code page's trimming
  # would cut) has no time to compare: its row gives the refusal.
  if ! reason=$(LC_ALL=$run_locale "$PROGRAM" "$WORK/run-$file_kind-${SIZE_MB}mb.txt" 2>&1); then
    printf '  %-26s %-14s refused: %s\n' "$name" "$run_locale" \
      "$(printf '%s' "$reason" | iconv -f "$(LC_ALL=$run_locale locale charmap)" -t UTF-8)"
    rm -f "$WORK/run-$file_kind-${SIZE_MB}mb.txt"
    continue
  fi
  restore "$WORK/run-$file_kind-${SIZE_MB}mb.txt"
  read -r prog_s floor_s base_s < <(side_by_side "$WORK/run-$file_kind-${SIZE_MB}mb.txt" floor \
    "$ROUNDS" ${BASELINE:+baseline})
  if [ -n "${BASELINE:-}" ]; then
    printf '  %-26s %-14s %8ss %8ss %6s %8ss %10s\n' "$name" "$run_locale" "$prog_s" \
      "$floor_s" "$(ratio "$prog_s" "$floor_s")" "$base_s" "$(ratio "$base_s" "$floor_s")"
  else
    printf '  %-26s %-14s %8ss %8ss %6s\n' "$name" "$run_locale" "$prog_s" "$floor_s" \
      "$(ratio "$prog_s" "$floor_s")"
  fi
  rm -f "$WORK/run-$file_kind-${SIZE_MB}mb.txt"
done
RUN_LOCALE=C.UTF-8

make_text "formatted-utf-8-${SIZE_MB}mb.txt" "$size" "$lines"
cp "$WORK/formatted-utf-8-${SIZE_MB}mb.txt" "$WORK/run-formatted-utf-8-${SIZE_MB}mb.txt"
BIG="$WORK/run-formatted-utf-8-${SIZE_MB}mb.txt"
peak_kib=$(/usr/bin/time -f %M "$PROGRAM" "$BIG" 2>&1 >/dev/null | tail -1)
rm -f "$BIG" "$BIG.bak"
echo "Peak memory of the program on the formatted $SIZE_MB MB file:" \
  "$((peak_kib / 1024)).$(((peak_kib % 1024) * 10 / 1024)) MiB"

make_text web-5mb.css 5000000 4650
cp "$WORK/web-5mb.css" "$WORK/run-web-5mb.css"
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
cp "$WORK/web-300kb.css" "$WORK/run-web-300kb.css"
SHEET="$WORK/run-web-300kb.css"
read -r prog_s floor_s < <(side_by_side "$SHEET" floor 21)
echo "300 KB style sheet, median of 21 rounds, start-up included:"
echo "  program  $(python3 -c "print(f'{$prog_s * 1000:.1f}')") ms"
echo "  floor    $(python3 -c "print(f'{$floor_s * 1000:.1f}')") ms"

# Google Benchmark prints bytes a second in powers of 1024; this prints GB/s (1e9 bytes).
echo "Kernel alone, in memory, one core, GB/s:"
"$BUILD/flatten_bench" --benchmark_min_time=0.5 --benchmark_format=json 2>/dev/null |
  python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    print("  %-34s %6.2f" % (b["name"], b["bytes_per_second"] / 1e9))'
