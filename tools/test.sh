#!/usr/bin/env bash
# Builds quorvast with warnings as errors and runs the whole test suite; fuzzes the
# flattening kernel for a bounded time (FUZZ_SECONDS, 60 by default); then builds again
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole suite there,
# where any report fails. Each part says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/ci}
SANITIZE_BUILD=${SANITIZE_BUILD:-build/sanitize}
FUZZ_BUILD=${FUZZ_BUILD:-build/fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
# A hung test (a program blocked on a pipe, say) fails instead of holding CI.
CTEST=(ctest --output-on-failure -j "$(nproc)" --timeout 900)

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
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAST_WERROR=ON "$@"
  cmake --build "$dir"
  "${CTEST[@]}" --test-dir "$dir"
}

# The benchmarks are built so that they cannot rot, and never run here: timing is
# tools/bench-program.sh's job.
timed "build and tests" build_and_test "$BUILD" -DQUORVAST_BENCHMARKS=ON
timed "fuzzing" fuzz
# Every sanitizer report ends the process with a failing status, so its test fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
timed "sanitized build and tests" build_and_test "$SANITIZE_BUILD" -DQUORVAST_SANITIZE=ON
# The Windows program, cross-built and tested under Wine (QUORVAST_NO_WINDOWS=1 skips it).
if [ "${QUORVAST_NO_WINDOWS:-}" != 1 ]; then timed "Windows build and tests" tools/test-windows.sh; fi
