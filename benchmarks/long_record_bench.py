#!/usr/bin/env python3
"""Builds one random genome given as the reads twice, as one FASTA record
(a chromosome-length read) and cut into equal records, and prints for both
the wall time, the peak memory against the build's bound (-max-memory +
Bloom filter + 64 MB) and the stages read from the graph's properties. The
two builds should take about the same time and memory: a long record is
counted in windows of k-mers, on every core.

The genome (--genome-size bases, --seed) is written once under
WORK/genome-<size>/ and kept for later runs. The builds take the genome as
their reads, at -nks 1 unless --nks says otherwise.

usage: long_record_bench.py BUILD_GRAPH [--genome-size N] [--records N]
                            [--threads 8] [--rounds 2] [--max-memory MB]
                            [--nks N] [--kmer-size K] [--seed N] [--work DIR]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_vs_kmc import STAGES, graph_properties  # noqa: E402

LINE = 80


def write_genome(path, sequence, records):
    """The sequence as `records` FASTA records of equal length (the last
    takes the rest), in lines of 80 letters."""
    length = len(sequence) // records
    with open(path + ".part", "w") as out:
        for r in range(records):
            start = r * length
            end = len(sequence) if r == records - 1 else start + length
            out.write(">chunk%d\n" % r)
            for i in range(start, end, LINE):
                out.write(sequence[i:min(i + LINE, end)] + "\n")
    os.rename(path + ".part", path)


def make_genomes(work, args):
    """The paths of the one-record and the cut genome, made unless present."""
    data = os.path.join(work, "genome-%d" % args.genome_size)
    os.makedirs(data, exist_ok=True)
    one = os.path.join(data, "one-record.fa")
    cut = os.path.join(data, "records-%d.fa" % args.records)
    if not (os.path.exists(one) and os.path.exists(cut)):
        rng = random.Random(args.seed)
        sequence = "".join(rng.choices("ACGT", k=args.genome_size))
        if not os.path.exists(one):
            write_genome(one, sequence, 1)
        if not os.path.exists(cut):
            write_genome(cut, sequence, args.records)
    return one, cut


def build(args, reads, directory):
    """One build of reads at args.nks: wall time, peak bytes, properties."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    command = [args.build_graph, "-in", reads, "-out", os.path.join(directory, "graph"), "-kmer-size",
               str(args.kmer_size), "-nks", str(args.nks), "-nb-cores", str(args.threads), "-max-memory",
               str(args.max_memory), "-verbose", "0"]
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=directory)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit("build failed: %s" % " ".join(command))
    rss = usage.ru_maxrss * 1024
    values = graph_properties(os.path.join(directory, "graph.h5"))
    shutil.rmtree(directory, ignore_errors=True)
    return wall, rss, values


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_graph", help="path of the build_graph example program")
    parser.add_argument("--genome-size", type=int, default=100000000)
    parser.add_argument("--records", type=int, default=100, help="records of the cut genome")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--max-memory", type=int, default=1000)
    parser.add_argument("--nks", type=int, default=1)
    parser.add_argument("--kmer-size", type=int, default=31)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", help="directory for the genome and the builds (default: a temporary one)")
    args = parser.parse_args()
    args.build_graph = os.path.abspath(args.build_graph)

    work = args.work or tempfile.mkdtemp(prefix="tyko-long-")
    one, cut = make_genomes(work, args)
    print("genome of %d bases, k %d, -nks %d, %d threads, -max-memory %d MB, load averages %.1f %.1f %.1f"
          % ((args.genome_size, args.kmer_size, args.nks, args.threads, args.max_memory) + os.getloadavg()))
    walls = {}
    for round_ in range(args.rounds):
        # The order alternates, so that other work on the machine slows both alike.
        cases = [("one record", one), ("%d records" % args.records, cut)]
        for label, reads in cases if round_ % 2 == 0 else reversed(cases):
            wall, rss, values = build(args, reads, os.path.join(work, "round-%d" % os.getpid()))
            bloom_bytes = int(values.get("graph/debloom/stats/filter_size", "0")) // 8
            bound = (args.max_memory << 20) + bloom_bytes + (64 << 20)
            walls.setdefault(label, []).append(wall)
            print("round %d, %-12s %7.2f s, peak %6.0f MB (bound %.0f MB: %s)" % (
                round_ + 1, label + ":", wall, rss / 2**20, bound / 2**20, "within" if rss <= bound else "OVER"))
            print("    " + ", ".join("%s %s s" % (name, values.get(path, "?")) for name, path in STAGES))
    one_wall, cut_wall = (min(w) for w in walls.values())
    print("best of each: one record / cut = %.2f" % (one_wall / cut_wall))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
