#!/usr/bin/env bash
# Installs what is missing, builds everything, then runs the whole road on a
# small generated example: reads of a genome with one planted inversion are
# built into a graph file, vendrake searches it, and its records are compared
# with the inversion that was planted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" release

bin="$root/build/release"
work="$root/build/example"
mkdir -p "$work"
python3 "$root/examples/make_example.py" "$work"

echo "== building the graph of $work/reads.fa"
(cd "$work" && "$bin/examples/build_graph" -in reads.fa -kmer-size 31 -nks 3 -out "$work/example")

echo "== searching it for inversions"
"$bin/tools/Vendrake/vendrake" -i "$work/example" -o "$work/inversions.txt"

echo "== records written to $work/inversions.txt:"
cat "$work/inversions.txt"
if cmp -s "$work/inversions.txt" "$work/expected.txt"; then
  echo "== the planted inversion was found"
else
  echo "== unexpected result; the planted inversion is:" >&2
  cat "$work/expected.txt" >&2
  exit 1
fi
