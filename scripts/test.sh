#!/usr/bin/env bash
# Sets up the machine, builds and runs the whole test suite (offscreen, no display needed):
# first the normal build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (SANITIZE=0 skips that second pass).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"

if [ "${SANITIZE:-1}" != "0" ]; then
  echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
  BUILD_DIR="$BUILD_DIR-sanitize" CMAKE_ARGS="-DVOXTREL_SANITIZE=ON -DVOXTREL_BUILD_BENCH=OFF" bash scripts/build.sh
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$BUILD_DIR-sanitize" --output-on-failure -j"$(nproc)" "$@"
fi
