#!/usr/bin/env bash
# Builds quorvast with warnings as errors and runs the whole test suite; fuzzes the
# flattening kernel for a bounded time (FUZZ_SECONDS, 60 by default); then builds again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole suite there,
# where any report fails; makes the .deb and the Windows zip and checks them, the program
# run from the unpacked .deb; the program's tests run again with QUORVAST_KERNEL=scalar. Each
# part says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/ci}
SANITIZE_BUILD=${SANITIZE_BUILD:-build/sanitize}
FUZZ_BUILD=${FUZZ_BUILD:-build/fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
# A hung test (a program blocked on a pipe, say) fails instead of holding CI, and so does a
# build folder with no tests in it.
CTEST=(ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 900)

# Runs a command and says how long it took.
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "test.sh: $name took $((SECONDS - start)) s"
}

# Fuzzes the flattening kernel against the plain rules, from the committed seed files.
fuzz() {
  local clangxx
  clangxx=$(command -v clang++-14 || command -v clang++ || true)
  if [ -z "$clangxx" ]; then
    echo "test.sh: clang++ is missing, so the flattening fuzzer does not run" \
      "(tools/install-deps.sh installs clang-14 and libclang-rt-14-dev)"
    return 0
  fi
  CXX="$clangxx" cmake -S . -B "$FUZZ_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVAST_TESTS=OFF -DQUORVAST_FUZZ=ON
  cmake --build "$FUZZ_BUILD" --target flatten_fuzzer
  local corpus
  corpus=$(mktemp -d)
  # New inputs go to a scratch folder; the seed files stay as committed.
  if ! "$FUZZ_BUILD/flatten_fuzzer" -max_total_time="$FUZZ_SECONDS" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/" \
    "$corpus" fuzz/flatten >"$FUZZ_BUILD/fuzz.log" 2>&1; then
    tail -n 40 "$FUZZ_BUILD/fuzz.log"
    echo "test.sh: the fuzzer found a difference; the input is in $FUZZ_BUILD/"
    rm -rf "$corpus"
    return 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$FUZZ_BUILD/fuzz.log"
  rm -rf "$corpus"
}

build_and_test() {
  local dir=$1
  shift
  # The tests switched on explicitly: a folder configured once without them keeps that.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAST_WERROR=ON \
    -DQUORVAST_TESTS=ON "$@"
  cmake --build "$dir"
  "${CTEST[@]}" --test-dir "$dir"
}

# The tests that run the real program, again with the scalar kernel (QUORVAST_KERNEL passes
# on to every run of the program), so that the program's tests hold for it too.
program_tests_scalar() {
  QUORVAST_KERNEL=scalar "${CTEST[@]}" --test-dir "$1" -L '^(app_tests|qt_program_tests)$'
}

# Fails with `message` when `command...` prints anything on standard error.
quiet_or_fail() {
  local message=$1 err
  shift
  err=$("$@" 2>&1 >/dev/null) || { echo "$err"; echo "test.sh: $message" >&2; return 1; }
  if [ -n "$err" ]; then echo "$err"; echo "test.sh: $message" >&2; return 1; fi
}

# Checks Debian's hardening on the ELF files given (cmake/hardening.cmake) with
# hardening-check. Its control-flow check needs every object linked to carry the marking,
# the C library's start files included; where those lack it (Debian 12's do), the marking
# is dropped from every program, so that check is left to built_hardened.
hardened() {
  local notes skip=()
  notes=$(readelf -n "$("${CXX:-c++}" -print-file-name=Scrt1.o)")
  grep -q 'x86 feature: IBT, SHSTK' <<<"$notes" || skip=(--nocfprotection)
  hardening-check "${skip[@]}" "$@"
}

# Checks that every unit of the ELF files given (unstripped, with the compiler's record of
# its options) was compiled with the stack-clash probes and the control-flow markings:
# hardening-check sees the probes only in a function whose frame spans a page, and says
# "unknown" without one.
built_hardened() {
  local file units
  for file in "$@"; do
    units=$(readelf --debug-dump=info "$file" | grep -a 'DW_AT_producer.*GNU C++') ||
      { echo "test.sh: $file has no compiler record" >&2; return 1; }
    if grep -v -- '-fstack-clash-protection.*-fcf-protection=full' <<<"$units"; then
      echo "test.sh: units of $file built without stack-clash probes or -fcf-protection" >&2
      return 1
    fi
  done
}

# Makes the .deb from the build folder, checks it with lintian, unpacks it into a scratch
# folder, checks the hardening of the program and the module and runs the program from there
# in both modes.
deb_package() (
  local out=$BUILD/packages scratch deb
  rm -rf "$out"
  cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$out"
  deb=$(echo "$out"/quorvast_*.deb)
  dpkg-deb -f "$deb" Package Version Depends
  local lint leftovers
  lint=$(lintian --fail-on error --tag-display-limit 0 "$deb") || { echo "$lint"; return 1; }
  [ -z "$lint" ] || echo "$lint"
  if grep -q 'maintscript-calls-ldconfig' <<<"$lint"; then
    echo "test.sh: the .deb's maintainer scripts call ldconfig" >&2
    return 1
  fi
  # Nothing that dpkg keeps after `apt remove` (a postrm, conffiles) nor any other script:
  # removing the package leaves nothing listed.
  leftovers=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' |
    grep -xE 'preinst|postinst|prerm|postrm|conffiles' || true)
  [ -z "$leftovers" ] ||
    { echo "test.sh: the .deb has" $leftovers "(apt remove would keep it listed)" >&2; return 1; }
  dpkg-deb -f "$deb" Depends | grep -q 'fonts-liberation2' ||
    { echo "test.sh: the .deb does not depend on fonts-liberation2" >&2; return 1; }
  dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' ||
    { echo "test.sh: the .deb does not depend on Qt 6 Widgets" >&2; return 1; }
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  dpkg-deb -x "$deb" "$scratch/root"
  local usr=$scratch/root/usr
  for f in bin/quorvast lib/quorvast/quorvast-window-qt.so share/applications/quorvast.desktop \
    share/icons/hicolor/scalable/apps/quorvast.svg share/icons/hicolor/48x48/apps/quorvast.png \
    share/man/man1/quorvast.1.gz share/man/ru/man1/quorvast.1.gz; do
    [ -f "$usr/$f" ] || { echo "test.sh: the .deb has no usr/$f" >&2; return 1; }
  done
  desktop-file-validate "$usr/share/applications/quorvast.desktop"
  hardened "$usr/bin/quorvast" "$usr/lib/quorvast/quorvast-window-qt.so"
  built_hardened "$BUILD/quorvast" "$BUILD/quorvast-window-qt.so"
  local page
  for page in "$usr"/share/man/man1/quorvast.1.gz "$usr"/share/man/ru/man1/quorvast.1.gz; do
    quiet_or_fail "groff warns about $page" \
      sh -c 'zcat "$1" | LC_ALL=C.UTF-8 groff -man -ww -Tutf8' sh "$page"
  done

  # Both modes from the unpacked tree, with nothing of the build folder's but the press
  # plugin that closes the window.
  local version
  version=$(env -i LC_ALL=C.UTF-8 "$usr/bin/quorvast" --version)
  [ "$version" = "quorvast $(dpkg-deb -f "$deb" Version)" ] ||
    { echo "test.sh: the unpacked program says '$version'" >&2; return 1; }
  printf 'p {\n\tmargin:  0;\n}\n' >"$scratch/site.css"
  (cd "$scratch" && env -i LC_ALL=C.UTF-8 "$usr/bin/quorvast" site.css)
  [ "$(cat "$scratch/site.css")" = "p {margin: 0;}" ] ||
    { echo "test.sh: the unpacked program did not convert site.css" >&2; return 1; }
  [ -f "$scratch/site.css.bak" ] || { echo "test.sh: no site.css.bak" >&2; return 1; }
  mkdir -m 700 "$scratch/runtime"
  env -i LC_ALL=C.UTF-8 HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" \
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$(realpath "$BUILD/test_plugins")" \
    QT_QPA_GENERIC_PLUGINS=quorvastpress:exit timeout 60 "$usr/bin/quorvast" \
    2>"$scratch/window.err" ||
    { cat "$scratch/window.err"; echo "test.sh: the unpacked window did not end with 0" >&2
      return 1; }
  grep -q 'quorvastpress: click' "$scratch/window.err" ||
    { cat "$scratch/window.err"; echo "test.sh: the unpacked window never showed" >&2
      return 1; }
)

# Makes the Windows zip and checks what it holds.
windows_zip() {
  local build=${BUILD_WINDOWS:-build/windows} out listing
  out=$build/packages
  rm -rf "$out"
  cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$out"
  local zip version
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  zip=$out/quorvast-$version-win64.zip
  listing=$(cmake -E tar tf "$zip" | sort)
  echo "$listing"
  [ "$listing" = "quorvast-$version-win64/LICENSE.txt
quorvast-$version-win64/quorvast.exe
quorvast-$version-win64/readme.txt" ] ||
    { echo "test.sh: $zip holds something else than LICENSE.txt, quorvast.exe and readme.txt" >&2
      return 1; }
  # The read-me opens in Notepad as Russian text: UTF-8 with a byte order mark, CR LF; the
  # licence, ASCII, in CR LF too.
  local scratch readme absolute text
  absolute=$(realpath "$zip")
  scratch=$(mktemp -d)
  (cd "$scratch" && cmake -E tar xf "$absolute")
  readme=$scratch/quorvast-$version-win64/readme.txt
  [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    { echo "test.sh: readme.txt has no byte order mark" >&2; rm -rf "$scratch"; return 1; }
  for text in "$readme" "$scratch/quorvast-$version-win64/LICENSE.txt"; do
    if grep -q $'[^\r]$\|^$' "$text"; then
      echo "test.sh: $(basename "$text") has a line not ending in CR LF" >&2
      rm -rf "$scratch"
      return 1
    fi
  done
  rm -rf "$scratch"
}

# The benchmarks are built so that they cannot rot, and never run here: timing is
# tools/bench-program.sh's job.
timed "build and tests" build_and_test "$BUILD" -DQUORVAST_BENCHMARKS=ON
timed "program tests with the scalar kernel" program_tests_scalar "$BUILD"
timed "Debian package" deb_package
timed "fuzzing" fuzz
# Every sanitizer report ends the process with a failing status, so its test fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
timed "sanitized build and tests" build_and_test "$SANITIZE_BUILD" -DQUORVAST_SANITIZE=ON
# The Windows program, cross-built and tested under Wine (QUORVAST_NO_WINDOWS=1 skips it).
if [ "${QUORVAST_NO_WINDOWS:-}" != 1 ]; then
  timed "Windows build and tests" tools/test-windows.sh
  timed "Windows zip" windows_zip
fi
