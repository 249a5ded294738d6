#!/usr/bin/env bash
# clang-tidy with the tree's .clang-tidy over every source of the compile commands that
# scripts/build.sh exported (product, tests, benchmarks, tools), generated files aside.
# Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "No $BUILD_DIR/compile_commands.json: build first (scripts/build.sh)." >&2
  exit 1
fi
root=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy -p "$BUILD_DIR" -quiet -j"$(nproc)" \
  "^$root/(app|bench|common|decoding|engine|filters|fuzz|generation|platform|preview|psd|tests|tools|ui)/" \
  >"$log" 2>&1 || status=$?
if [ $status -ne 0 ] || grep -q 'warning:\|error:' "$log"; then
  grep -A3 'warning:\|error:' "$log" >&2 || tail -40 "$log" >&2
  echo "clang-tidy found the above." >&2
  exit 1
fi
echo "clang-tidy: no findings."
