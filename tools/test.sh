#!/usr/bin/env bash
# Builds quorvast with warnings as errors and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/ci}
# The benchmarks are built so that they cannot rot, and never run here: timing is
# tools/bench-program.sh's job.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAST_WERROR=ON \
  -DQUORVAST_BENCHMARKS=ON
cmake --build "$BUILD"
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"
# The Windows program, cross-built and tested under Wine (QUORVAST_NO_WINDOWS=1 skips it).
if [ "${QUORVAST_NO_WINDOWS:-}" != 1 ]; then tools/test-windows.sh; fi
