#!/usr/bin/env python3
"""Builds the same reads with two build_graph programs over a matrix of
options and checks that they store the same graph: "debloom/bloom",
"graph/branching" and "zev/histogram" byte for byte, "zev/solid" and
"debloom/cfp" as multisets of records, and the properties nb_passes and
nb_partitions of the counting. Prints one line per case, then "ALL EQUAL",
and exits with status 1 when any case differs or a build fails.

The matrix: k 31 and 63; 1, 8 and 15 cores; -max-memory 2, 8, 30 and the
default; -nks 3 and 1; over four sets of reads, made once from fixed seeds
and kept in the data directory for later runs:
  wgsim-0.5   2x100 bp pairs at 20x of a random 2 Mb genome, 0.5 % errors
  wgsim-1     the same genome at 1 % errors
  repeats     pairs at 20x, 0.2 % errors, of a genome of about 1.6 Mb with
              a tandem repeat (abundances beyond 65535), near-identical
              copies of a 1 kb unit, exact and inverted copies of a 5 kb
              segment and a homopolymer, between random stretches
  example     the bundled example (examples/make_example.py, seed 1)
With --large READS, two more cases build that file (k 31 on 15 cores, at
the default -max-memory and at 200 MB, so that the debloom runs in
slices).

Stored records are read with dump_records.c (built here with h5cc), since
h5dump cannot write integers wider than 64 bits.

usage: compare_builds.py OLD_BUILD_GRAPH NEW_BUILD_GRAPH [--large READS]
                         [--jobs 4] [--cases REGEX] [--data DIR] [--work DIR]
"""

import argparse
import concurrent.futures
import fcntl
import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from build_vs_kmc import graph_properties, simulate_pairs, write_random_genome  # noqa: E402

MAKE_EXAMPLE = os.path.join(HERE, "..", "examples", "make_example.py")

# (dataset, compared as a multiset) of every comparison.
DATASETS = [("/debloom/bloom", False), ("/graph/branching", False), ("/zev/histogram", False),
            ("/zev/solid", True), ("/debloom/cfp", True)]
PROPERTIES = ["graph/zev/config/nb_passes", "graph/zev/config/nb_partitions"]

# (cores, -max-memory or None for the default, -nks) run for every k and set
# of reads: each core count at the default memory, each small budget, and
# -nks 1 alone and with a small budget.
OPTIONS = [(1, None, 3), (8, None, 3), (15, None, 3), (8, 2, 3), (15, 2, 3), (1, 8, 3), (15, 8, 3),
           (8, 30, 3), (8, None, 1), (15, 2, 1)]
LARGE_OPTIONS = [(15, None, 3), (15, 200, 3)]


def revcomp(text):
    return text[::-1].translate(str.maketrans("ACGT", "TGCA"))


def write_repeat_genome(path, seed):
    """A genome of about 1.6 Mb whose repeats stress the counting and the
    graph: a 12 bp unit repeated 10000 times (its k-mers occur over 100000
    times at 20x, beyond the 16-bit abundance), 500 copies of a 1 kb unit
    with 1 % substitutions each, 20 exact and 20 inverted copies of a 5 kb
    segment and a run of 2000 A, between random stretches."""
    rng = random.Random(seed)

    def stretch(length):
        return "".join(rng.choices("ACGT", k=length))

    def mutated(unit, rate):
        return "".join(rng.choice("ACGT".replace(b, "")) if rng.random() < rate else b for b in unit)

    unit, segment = stretch(1000), stretch(5000)
    pieces = [stretch(12) * 10000, "A" * 2000]
    pieces += [mutated(unit, 0.01) for _ in range(500)]
    pieces += [segment] * 20 + [revcomp(segment)] * 20
    rng.shuffle(pieces)
    genome = "".join(stretch(rng.randrange(100, 2000)) + piece for piece in pieces) + stretch(200000)
    with open(path, "w") as out:
        out.write(">repeats\n" + "\n".join(genome[i:i + 80] for i in range(0, len(genome), 80)) + "\n")
    return len(genome)


def make_read_sets(data):
    """Makes the sets of reads under data unless they are there (under a lock,
    for runs started together); returns {name: path}, the slowest to build
    first."""
    os.makedirs(data, exist_ok=True)
    sets = {name: os.path.join(data, name, "reads.fq") for name in ("repeats", "wgsim-0.5", "wgsim-1")}
    sets["example"] = os.path.join(data, "example", "reads.fa")
    with open(os.path.join(data, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for name, reads in sets.items():
            if os.path.exists(reads):
                continue
            directory = os.path.dirname(reads)
            shutil.rmtree(directory, ignore_errors=True)
            os.makedirs(directory)
            if name == "example":
                subprocess.check_call([sys.executable, MAKE_EXAMPLE, directory, "--seed", "1"],
                                      stdout=subprocess.DEVNULL)
                continue
            genome = os.path.join(directory, "genome.fa")
            if name == "repeats":
                size, error_rate = write_repeat_genome(genome, 3), 0.002
            else:
                size, error_rate = 2000000, 0.005 if name == "wgsim-0.5" else 0.01
                write_random_genome(genome, size, 2)
            simulate_pairs(genome, reads, size * 20 // 200, 100, error_rate, 4)
            os.remove(genome)
    return sets


def build_dumper(work):
    """Compiles dump_records.c into work; returns the program's path."""
    if shutil.which("h5cc") is None:
        sys.exit("h5cc not found (Debian package libhdf5-dev)")
    program = os.path.join(work, "dump_records")
    # h5cc leaves its object file in the current directory: the work one.
    subprocess.check_call(["h5cc", "-O2", "-o", program, os.path.join(HERE, "dump_records.c")], cwd=work)
    return program


class Case:
    def __init__(self, reads_name, reads, kmer_size, cores, memory, nks):
        self.reads, self.kmer_size, self.cores, self.memory, self.nks = reads, kmer_size, cores, memory, nks
        self.name = "%-9s k%d c%-2d %-5s nks%d" % (reads_name, kmer_size, cores,
                                                  "m%d" % memory if memory else "mdef", nks)

    def build(self, program, directory):
        """Runs one build in directory; returns (wall time, None) or (None,
        the end of its error output)."""
        os.makedirs(directory)
        command = [program, "-in", self.reads, "-out", os.path.join(directory, "graph"), "-kmer-size",
                   str(self.kmer_size), "-nb-cores", str(self.cores), "-nks", str(self.nks), "-verbose", "0"]
        if self.memory:
            command += ["-max-memory", str(self.memory)]
        start = time.monotonic()
        result = subprocess.run(command, cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, errors="replace")
        if result.returncode != 0:
            return None, "status %d: %s" % (result.returncode, result.stderr.strip()[-300:])
        return time.monotonic() - start, None


def run_case(case, old, new, dumper, work):
    """Builds the case with both programs and compares the graphs; returns
    (equal, line)."""
    directory = os.path.join(work, re.sub(r"[^A-Za-z0-9.-]+", "_", case.name.strip()))
    shutil.rmtree(directory, ignore_errors=True)
    try:
        walls, graphs = [], []
        for label, program in (("old", old), ("new", new)):
            wall, error = case.build(program, os.path.join(directory, label))
            if error:
                return False, "%s: %s build FAILED, %s" % (case.name, label, error)
            walls.append(wall)
            graphs.append(os.path.join(directory, label, "graph.h5"))
        differences = []
        for dataset, multiset in DATASETS:
            dumps = [os.path.join(directory, label + dataset.replace("/", "_")) for label in ("old", "new")]
            for label, graph, out in zip(("old", "new"), graphs, dumps):
                if subprocess.call([dumper, graph, dataset, out] + (["sorted"] if multiset else [])) != 0:
                    return False, "%s: %s graph UNREADABLE (%s)" % (case.name, label, dataset[1:])
            if not filecmp.cmp(dumps[0], dumps[1], shallow=False):
                sizes = [os.path.getsize(d) for d in dumps]
                differences.append("%s (%d / %d bytes)" % (dataset[1:], sizes[0], sizes[1]))
        values = [graph_properties(graph) for graph in graphs]
        for path in PROPERTIES:
            if values[0].get(path) != values[1].get(path):
                differences.append("%s %s / %s" % (path.split("/")[-1], values[0].get(path), values[1].get(path)))
        plan = "passes %s, partitions %s" % tuple(values[1].get(path, "?") for path in PROPERTIES)
        times = "old %.2f s, new %.2f s" % tuple(walls)
        if differences:
            return False, "%s: DIFFERENT %s (%s)" % (case.name, "; ".join(differences), times)
        return True, "%s: equal (%s; %s)" % (case.name, plan, times)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", help="path of the reference build_graph program")
    parser.add_argument("new", help="path of the build_graph program under test")
    parser.add_argument("--large", metavar="READS", help="also build this reads file (k 31, 15 cores)")
    parser.add_argument("--jobs", type=int, default=4, help="cases run at once (default 4)")
    parser.add_argument("--cases", metavar="REGEX",
                        help="run only the cases whose name (as 'repeats k63 c15 m2 nks1') matches")
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "tyko-compare-data"),
                        help="directory of the generated reads, kept for later runs (default %(default)s)")
    parser.add_argument("--work", help="directory for the builds (default: a temporary one)")
    args = parser.parse_args()
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    for program in (old, new):
        if not os.access(program, os.X_OK):
            sys.exit("not an executable program: %s" % program)

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="tyko-compare-")
    os.makedirs(work, exist_ok=True)
    try:
        dumper = build_dumper(work)
        cases = [Case(name, reads, k, cores, memory, nks) for name, reads in make_read_sets(args.data).items()
                 for k in (31, 63) for cores, memory, nks in OPTIONS]
        if args.large:
            cases += [Case("large", os.path.abspath(args.large), 31, cores, memory, nks)
                      for cores, memory, nks in LARGE_OPTIONS]
        if args.cases:
            cases = [case for case in cases if re.search(args.cases, " ".join(case.name.split()))]
        if not cases:
            sys.exit("no case matches %s" % args.cases)
        print("%d cases, %d at once; old %s, new %s; load averages %.1f %.1f %.1f"
              % ((len(cases), args.jobs, old, new) + os.getloadavg()), flush=True)
        failures = 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for equal, line in pool.map(lambda case: run_case(case, old, new, dumper, work), cases):
                failures += not equal
                print(line, flush=True)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d of %d cases DIFFER or failed" % (failures, len(cases)))
        sys.exit(1)
    print("ALL EQUAL")


if __name__ == "__main__":
    main()
