#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for
# [seconds] (default 60), all at once. Inputs found along the way stay in
# build/fuzz/corpus/<target>; an input that makes a target fail is saved in
# build/fuzz/artifacts/ and the script exits with status 1.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=$root/build/fuzz
targets=(fuzz_bank_fasta fuzz_bank_binary fuzz_xml_reader)

cmake -S "$root/tests/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

python3 "$root/tests/fuzz/make_corpus.py" "$build/corpus"
mkdir -p "$build/artifacts" "$build/logs"
# The targets write the files they read into a scratch directory: in memory
# when /dev/shm is there.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

pids=()
for target in "${targets[@]}"; do
  "$build/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/artifacts/$target-" "$build/corpus/$target" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${targets[$i]}: $(grep -E '^#[0-9]+' "$build/logs/${targets[$i]}.log" | tail -n 1 | cut -c1-60)"
  else
    echo "${targets[$i]}: FAILED, see $build/logs/${targets[$i]}.log" >&2
    tail -n 40 "$build/logs/${targets[$i]}.log" >&2
    status=1
  fi
done
exit $status
