#!/usr/bin/env bash
# The whole road on the generated example: reads -> build_graph -> graph file
# -> vendrake -> the planted inversion, and the graph file's layout as an
# outside HDF5 reader sees it.
# usage: end_to_end.sh BUILD_GRAPH VENDRAKE MAKE_EXAMPLE [KMER_SIZE]
set -euo pipefail
build_graph=$1 vendrake=$2 make_example=$3 k=${4:-31}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$make_example" . --genome-size 6000 --inversion-size 500 --read-length 150 --coverage 40 --kmer-size "$k"
"$build_graph" -in reads.fa -kmer-size "$k" -nks 3 -verbose 0 -out graph
"$vendrake" -i graph -o found.txt > progress.txt

if ! cmp -s found.txt expected.txt; then
  echo "records differ from the planted inversion:"; cat found.txt; echo "expected:"; cat expected.txt
  exit 1
fi
grep -q "^1 inversions were found$" progress.txt

# Nothing but the graph file is left behind by the build.
leftovers=$(ls -A | grep -v -x -e reads.fa -e expected.txt -e graph.h5 -e found.txt -e progress.txt || true)
[ -z "$leftovers" ] || { echo "left behind: $leftovers"; exit 1; }

# h5dump's output is checked from files, never piped into grep -q: grep
# leaves at its first match, and under pipefail a writer still writing into
# the closed pipe fails the script.
if command -v h5dump > /dev/null; then
  h5dump -p -H graph.h5 > header.txt
  for dataset in metadata zev/solid zev/histogram debloom/bloom debloom/cfp graph/branching; do
    h5dump -p -H -d "/$dataset" graph.h5 > dataset.txt
    grep -q "CHUNKED ( 4096 )" dataset.txt || { echo "/$dataset is not chunked by 4096"; cat dataset.txt; exit 1; }
    grep -q "H5S_UNLIMITED" dataset.txt || { echo "/$dataset has no unlimited extent"; exit 1; }
  done
  for attribute in metadata zev/solid debloom/bloom debloom/cfp; do
    h5dump -a "/$attribute/properties" graph.h5 > /dev/null 2>&1 || { echo "no properties attribute on /$attribute"; exit 1; }
  done
  grep -q 'H5T_STD_U16LE "abundance"' header.txt || { echo "count records lack their abundance"; exit 1; }
  h5dump -d /metadata graph.h5 > metadata.txt
  grep -q "(0): $k" metadata.txt || { echo "metadata does not hold k = $k"; exit 1; }
fi
echo "end to end: ok"
