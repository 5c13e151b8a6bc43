#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the whole test suite
# twice: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then, when clang is present, runs each fuzz
# target for about a minute (a finding fails the run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-deps.sh"

bash "$root/scripts/build.sh" release -DTYKO_WERROR=ON
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

bash "$root/scripts/build.sh" sanitize -DTYKO_WERROR=ON -DTYKO_SANITIZE=ON
(cd "$root/build/sanitize" &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")

if command -v clang++ >/dev/null 2>&1; then
  bash "$root/scripts/fuzz.sh" 60
else
  echo "clang++ not found: fuzz targets skipped"
fi
