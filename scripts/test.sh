#!/usr/bin/env bash
# Sets up the machine, builds and runs the whole test suite (offscreen, no display needed):
#   1. the normal build;
#   2. the same tests under AddressSanitizer (with leak detection) and
#      UndefinedBehaviorSanitizer                                          (SANITIZE=0 skips it);
#   3. the engine, filters, psd and generation tests (and the parallel-for's own) under
#      ThreadSanitizer, the parallel-for on plain threads that it can follow (TSAN=0 skips it);
#   4. each fuzz target for FUZZ_SECONDS seconds (20 by default)           (FUZZ=0 skips it);
#   5. the sources against .clang-format and clang-tidy over the normal
#      build's compile commands                                   (FORMAT=0, TIDY=0 skip them);
#   6. the program and the viewer once more with a packager's Release flags
#      (-O3, warnings as errors; no tests built or run)                     (RELEASE=0 skips it).
# Extra arguments go to the ctest runs of the first two passes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test-tools
BUILD_DIR=${BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen

if [ "${FORMAT:-1}" != "0" ]; then
  bash scripts/format.sh
fi

pass_start=$SECONDS
bash scripts/build.sh
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" "$@"
echo "== normal pass: $((SECONDS - pass_start)) s =="

if [ "${TIDY:-1}" != "0" ]; then
  echo "== clang-tidy over the normal build's compile commands =="
  pass_start=$SECONDS
  BUILD_DIR="$BUILD_DIR" bash scripts/tidy.sh
  echo "== tidy pass: $((SECONDS - pass_start)) s =="
fi

if [ "${RELEASE:-1}" != "0" ]; then
  echo "== The program and the viewer with the Release flags =="
  pass_start=$SECONDS
  # -O3 brings warnings of its own (false ones among them) that must not stop a packager's build.
  cmake -S . -B "$BUILD_DIR-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOXTREL_BUILD_TESTS=OFF -DVOXTREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$BUILD_DIR-release" -j"$(nproc)" --target Voxtrel voxtrel-viewer
  echo "== release build: $((SECONDS - pass_start)) s =="
fi

if [ "${SANITIZE:-1}" != "0" ]; then
  echo "== The same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
  pass_start=$SECONDS
  BUILD_DIR="$BUILD_DIR-sanitize" CMAKE_ARGS="-DVOXTREL_SANITIZE=ON -DVOXTREL_BUILD_BENCH=OFF" bash scripts/build.sh
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$BUILD_DIR-sanitize" --output-on-failure -j"$(nproc)" "$@"
  echo "== sanitizer pass: $((SECONDS - pass_start)) s =="
fi

if [ "${TSAN:-1}" != "0" ]; then
  echo "== Engine, filters, psd, generation and parallel-for tests under ThreadSanitizer =="
  pass_start=$SECONDS
  TSAN_DIR="$BUILD_DIR-tsan"
  cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOXTREL_TSAN=ON -DVOXTREL_BUILD_BENCH=OFF
  cmake --build "$TSAN_DIR" -j"$(nproc)" --target test_engine test_filters test_psd test_generation test_platform
  # No address-space randomisation: with many random bits the thread sanitizer's fixed
  # memory layout can collide with where the kernel puts libraries.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    setarch "$(uname -m)" -R \
    ctest --test-dir "$TSAN_DIR" --output-on-failure -j"$(nproc)" -R '^(engine|filters|psd|generation)\.|^platform\.Parallel\.'
  echo "== thread sanitizer pass: $((SECONDS - pass_start)) s =="
fi

if [ "${FUZZ:-1}" != "0" ]; then
  echo "== Fuzzing the parsers of outside input =="
  pass_start=$SECONDS
  BUILD_DIR="$BUILD_DIR-fuzz" bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
  echo "== fuzzing pass: $((SECONDS - pass_start)) s =="
fi
