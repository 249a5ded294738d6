#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Voxtrel
# (--test-tools: also what the test script's fuzzing, formatting and clang-tidy passes need).
set -euo pipefail
PACKAGES=(cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n libfreeimage-dev libtbb-dev libgtest-dev libbenchmark-dev
  python3 python3-psd-tools python3-pil python3-numpy libtiff-tools imagemagick netpbm
  xvfb xauth python3-xlib desktop-file-utils)
# The test script also fuzzes (scripts/fuzz.sh: clang with its libFuzzer and sanitizer
# runtimes) and checks formatting and clang-tidy's findings.
if [ "${1:-}" = "--test-tools" ]; then
  PACKAGES+=(clang libclang-rt-dev clang-format clang-tidy)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "Please install the missing packages as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
