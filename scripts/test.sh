#!/usr/bin/env bash
# Installs what is missing, builds the project and runs the whole test suite
# twice: once in a normal build, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs the folders whose tests start threads
# under ThreadSanitizer, in a clang build of just those tests, and each fuzz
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

tsan_folders='^tyko/(system|tools/designpattern|tools/misc|tools/collections|tools/storage|kmer|debruijn|bank)$'
tsan_targets=(test_tyko_system test_tyko_tools_designpattern test_tyko_tools_misc test_tyko_tools_collections
  test_tyko_tools_storage test_tyko_kmer test_tyko_debruijn test_tyko_bank)
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTYKO_WERROR=ON -DTYKO_TSAN=ON >/dev/null
cmake --build "$root/build/tsan" -j "$jobs" --target "${tsan_targets[@]}"
(cd "$root/build/tsan" &&
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j "$jobs" -L "$tsan_folders")

if command -v clang++ >/dev/null 2>&1; then
  bash "$root/scripts/fuzz.sh" 60
else
  echo "clang++ not found: fuzz targets skipped"
fi
