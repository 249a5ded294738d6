#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each of them for a fixed time:
#   bash scripts/fuzz.sh [seconds per target] [target...]
# The committed seeds (fuzz/corpus/<target>/) are only read; what the fuzzer adds goes to
# $BUILD_DIR/corpus/<target>/, and an input that fails lands in $BUILD_DIR/artifacts/.
# Exits non-zero when a target finds a crash, a leak, undefined behaviour or a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-20}
shift || true
BUILD_DIR=${BUILD_DIR:-build-fuzz}
CXX_FOR_FUZZ=${CXX_FOR_FUZZ:-clang++}

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX_FOR_FUZZ" -DVOXTREL_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

status=0
for target in "${targets[@]}"; do
  work="$BUILD_DIR/corpus/$target"
  mkdir -p "$work" "$BUILD_DIR/artifacts"
  seeds=("fuzz/corpus/$target")
  # The program's own resource scripts are the best seeds the parser has.
  if [ "$target" = resources ]; then
    seeds+=(resources)
  fi
  echo "== fuzz_$target for ${SECONDS_PER_TARGET}s =="
  if ! "$BUILD_DIR/fuzz/fuzz_$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=60 \
      -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
      -artifact_prefix="$BUILD_DIR/artifacts/$target-" "$work" "${seeds[@]}" \
      >"$BUILD_DIR/fuzz_$target.log" 2>&1; then
    echo "fuzz_$target failed; the input is in $BUILD_DIR/artifacts/:" >&2
    tail -n 60 "$BUILD_DIR/fuzz_$target.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$BUILD_DIR/fuzz_$target.log" || true
  fi
done
exit $status
