#!/usr/bin/env bash
# Times the Windows program under Wine against a Windows program that only copies the file,
# side by side, and prints ratios.
#
#   tools/bench-windows.sh [ROUNDS]
#
# Cross-builds a release quorvast.exe and copy_floor.exe (bench/copy_floor_win32.cpp:
# 1 MiB blocks, then FlushFileBuffers) in build/bench-windows and, for each kind of text
# below, generates a web text file of SIZE_MB megabytes (100 by default, tools/web_text.py)
# in the kind's code page, then, ROUNDS times (default 7), runs in turn under Wine, with the
# ANSI code page the kind names (Wine takes it from the locale's language),
#   program:  quorvast.exe FILE
#   floor:    copy_floor.exe FILE OUT
# and the same two on a file of a few KB of the kind. It prints the medians, and the ratio of the
# two sides with each side's start-up (its median on the small file) taken off. Each round
# runs every side on the big file and then three times on the small one (the start-up is
# small and noisy), so that a change of the machine's load meets both; each round begins
# with the next side. Wine runs in a prefix of its own (WINEPREFIX, else a new one,
# thrown away afterwards), one wine server for the whole run. KINDS="web-1252 japanese-932"
# times only those kinds. BASELINE=OTHER/quorvast.exe times another build of the program
# (the one before a change, say) as a third side in the same rounds, with its own ratio to
# the floor. Not for CI: the figures depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
ROUNDS=${1:-7}
SIZE_MB=${SIZE_MB:-100}
BUILD=${BUILD:-build/bench-windows}
WORK=${WORK:-${TMPDIR:-/tmp}/quorvast-bench-windows}

cmake -S . -B "$BUILD" -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVAST_TESTS=OFF -DQUORVAST_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" --target quorvast copy_floor >/dev/null
mkdir -p "$WORK"
cp "$BUILD/quorvast.exe" "$BUILD/copy_floor.exe" "$WORK/"
if [ -n "${BASELINE:-}" ]; then cp "$BASELINE" "$WORK/baseline.exe"; fi

if [ -z "${WINEPREFIX:-}" ]; then
  WINEPREFIX=$(mktemp -d)
  trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
else
  trap 'wineserver -k 2>/dev/null || true' EXIT
fi
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Command-line mode opens no window: no display is needed.
unset DISPLAY
# One server for the whole run (or the one the prefix already has), ended by the trap.
wineserver -p 2>/dev/null || true
wineboot -i >/dev/null 2>&1

# shellcheck source=tools/bench-lib.sh
source tools/bench-lib.sh

# Runs a Windows program of $WORK under the locale $RUN_LOCALE, in $WORK.
RUN_LOCALE=en_US.UTF-8
on_wine() { (cd "$WORK" && LANG=$RUN_LOCALE LC_ALL=$RUN_LOCALE wine "$@" >/dev/null); }
# Converts FILE (in $WORK) in place with the program EXE (in $WORK).
convert_with() {
  on_wine "$1" "${2##*/}" || { echo "bench-windows.sh: $1 failed on $2" >&2; return 1; }
}
program() { convert_with quorvast.exe "$1"; }
baseline() { convert_with baseline.exe "$1"; }
floor() { on_wine copy_floor.exe "${1##*/}" "${1##*/}.out"; }
# Puts FILE back as it was before a side ran on it (not timed), and commits that to the
# disk, so that the next run's flush does not pay for this removal of a big file.
undo() {
  if [ -f "$1.bak" ]; then mv -f "$1.bak" "$1"; fi
  rm -f "$1.out"
  sync "${1%/*}"
}

# Runs each RUN (SIDE:FILE, SIDE a function above) in turn, ROUNDS times, undoing each run
# untimed; prints the median seconds of each distinct RUN, in the order they first come (a
# RUN named more than once a round pools its times). The RUNs come in groups of GROUP (one
# side's), and each round starts one group further on, so that each side follows each other
# side as often: a run pays for what the run before it left to the disk (the removal of a
# 100 MB file, say), and in a fixed order one side always paid for the same one.
in_turn() {
  local rounds=$1 group=$2 i j run took
  shift 2
  local -A times=()
  local order=()
  for run in "$@"; do
    if [ -z "${times[$run]+set}" ]; then
      times[$run]=""
      order+=("$run")
    fi
  done
  local runs=("$@")
  local n=${#runs[@]}
  for ((i = 0; i < rounds; i++)); do
    for ((j = 0; j < n; j++)); do
      run=${runs[$(((j + i * group) % n))]}
      # Under load, Wine now and then fails to start a program (status 1, no message; seen
      # for copy_floor.exe as for quorvast.exe): that run is undone and run once more, and
      # said; a second failure stops the benchmark.
      if ! took=$(seconds "${run%%:*}" "${run#*:}"); then
        echo "bench-windows.sh: ${run%%:*} on ${run##*/} run once more" >&2
        undo "${run#*:}"
        took=$(seconds "${run%%:*}" "${run#*:}")
      fi
      times[$run]+=" $took"
      undo "${run#*:}"
    done
  done
  for run in "${order[@]}"; do
    # shellcheck disable=SC2086 # one word per time
    printf '%s ' "$(median ${times[$run]})"
  done
  echo
}

# Prints (A - A0) / (B - B0): a side's time over the floor's, each without its start-up.
net_ratio() { python3 -c "print(f'{($1 - $2) / ($3 - $4):.2f}')"; }

# Each kind: its name, web_text.py's kind and codec, and the locale whose language gives
# the ANSI code page (1252 English, 1251 Russian, 932 Japanese, 936 Chinese, 949 Korean,
# 950 Taiwanese).
ALL_KINDS=(
  "web-1252 formatted utf-8 en_US.UTF-8"
  "minified-1252 minified utf-8 en_US.UTF-8"
  "web-1251 formatted utf-8 ru_RU.UTF-8"
  "russian-1251 russian cp1251 ru_RU.UTF-8"
  "russian-utf8-1251 russian utf-8 ru_RU.UTF-8"
  "spacing-1251 spacing utf-8 ru_RU.UTF-8"
  "japanese-932 japanese cp932 ja_JP.UTF-8"
  "chinese-936 chinese gbk zh_CN.UTF-8"
  "korean-949 korean cp949 ko_KR.UTF-8"
  "chinese-950 taiwanese cp950 zh_TW.UTF-8"
)
size=$((SIZE_MB * 1000000))
lines=$((SIZE_MB * 930))
echo "Windows program under Wine against copy_floor.exe, $SIZE_MB MB files, median of" \
  "$ROUNDS rounds in turn; start-up (each side on a file of a few KB) taken off:"
sides=(program floor)
header=(kind program floor 'prog few' 'floor few' ratio)
if [ -n "${BASELINE:-}" ]; then
  sides+=(baseline)
  header+=(baseline 'base few' 'base ratio')
fi
printf '  %-18s %9s %9s %9s %9s %6s %9s %9s %10s\n' "${header[@]}"
for entry in "${ALL_KINDS[@]}"; do
  read -r name kind codec run_locale <<<"$entry"
  case " ${KINDS:-$name} " in *" $name "*) ;; *) continue ;; esac
  RUN_LOCALE=$run_locale
  make_text "$kind-$codec-${SIZE_MB}mb.txt" "$size" "$lines" "$kind" "$codec"
  make_text "$kind-$codec-2kb.txt" 2000 2 "$kind" "$codec"
  cp "$WORK/$kind-$codec-${SIZE_MB}mb.txt" "$WORK/run-big.txt"
  cp "$WORK/$kind-$codec-2kb.txt" "$WORK/run-small.txt"
  # A file the program refuses under the kind's code page (UTF-8 that its trimming would
  # cut) has no time to compare: its row gives the refusal.
  if ! reason=$(cd "$WORK" && LANG=$RUN_LOCALE LC_ALL=$RUN_LOCALE wine quorvast.exe run-big.txt 2>&1); then
    printf '  %-18s refused: %s\n' "$name" "$(printf '%s' "$reason" | tr -d '\r')"
    rm -f "$WORK/run-big.txt" "$WORK/run-small.txt"
    continue
  fi
  undo "$WORK/run-big.txt"
  runs=()
  for side in "${sides[@]}"; do
    runs+=("$side:$WORK/run-big.txt")
    for _ in 1 2 3; do runs+=("$side:$WORK/run-small.txt"); done
  done
  read -r prog_s prog0_s floor_s floor0_s base_s base0_s < <(in_turn "$ROUNDS" 4 "${runs[@]}")
  line=("$name" "${prog_s}s" "${floor_s}s" "${prog0_s}s" "${floor0_s}s"
    "$(net_ratio "$prog_s" "$prog0_s" "$floor_s" "$floor0_s")")
  if [ -n "${BASELINE:-}" ]; then
    line+=("${base_s}s" "${base0_s}s" "$(net_ratio "$base_s" "$base0_s" "$floor_s" "$floor0_s")")
  fi
  printf '  %-18s %9s %9s %9s %9s %6s %9s %9s %10s\n' "${line[@]}"
  rm -f "$WORK/run-big.txt" "$WORK/run-small.txt"
done
