#!/usr/bin/env python3
"""Builds the same reads with build_graph and counts them with KMC, side by
side in one run, and prints the ratio of the whole build to KMC's counting,
both peak memories, the memory bound of the build (-max-memory + Bloom
filter + 64 MB) and the build's per-stage times read from the graph's
properties.

The reads (by default 1.5 M reads of 100 bp from a 5 Mb genome) are made
with examples/make_example.py, as build_graph_bench.py makes them. Each
round runs both programs, alternating which goes first; other work on the
machine slows both alike, so compare the figures of one round, and repeat.
KMC (Debian's kmc package) runs as `kmc -k<K> -ci3 -t<threads>`; without it
only the build runs.

usage: build_vs_kmc.py BUILD_GRAPH [--threads 8] [--rounds 3] [--max-memory MB]
                       [--genome-size N] [--coverage N] [--work DIR]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from build_graph_bench import add_read_arguments, make_reads, run_build  # noqa: E402

# (label, path in the properties) of the figures printed for every build.
STAGES = [
    ("conversion", "graph/bankconverter/time"),
    ("count step 1", "graph/zev/time/fill_partitions"),
    ("count step 2", "graph/zev/time/fill_solid_kmers"),
    ("counting", "graph/zev/time"),
    ("debloom", "graph/debloom/time"),
    ("branching", "graph/branching/time/build"),
]
PLAN = [("passes", "graph/zev/config/nb_passes"), ("partitions", "graph/zev/config/nb_partitions"),
        ("MB per unit", "graph/zev/config/max_memory")]


def graph_properties(graph):
    """The graph's properties, as {path: text}, from the "properties"
    attribute of "metadata" (read with h5dump)."""
    dump = subprocess.check_output(["h5dump", "-a", "/metadata/properties", graph], text=True)
    xml = dump[dump.index('"') + 1:dump.rindex('"')]
    values, path = {}, []
    for closing, tag, text in re.findall(r"<(/?)([A-Za-z_0-9]+)>([^<]*)", xml):
        if closing:
            path.pop()
        else:
            path.append(tag)
            if text.strip():
                values["/".join(path)] = text.strip()
    return values


def run_kmc(reads, directory, kmer_size, threads):
    """Wall time and peak resident bytes of KMC's counting."""
    scratch = os.path.join(directory, "kmc-tmp")
    os.makedirs(scratch)
    command = ["kmc", "-k%d" % kmer_size, "-ci3", "-t%d" % threads, "-fa", reads, os.path.join(directory, "kmc"),
               scratch]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit("kmc failed: %s" % " ".join(command))
    return wall, usage.ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_graph", help="path of the build_graph example program")
    add_read_arguments(parser)
    parser.set_defaults(genome_size=5000000)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--max-memory", type=int, default=1000)
    parser.add_argument("--work", help="directory for the reads and the runs (default: a temporary one)")
    args = parser.parse_args()
    args.build_graph = os.path.abspath(args.build_graph)

    kmc = shutil.which("kmc") is not None
    if not kmc:
        print("kmc not found (Debian package kmc): timing build_graph alone")
    work = args.work or tempfile.mkdtemp(prefix="tyko-kmc-")
    reads, bases = make_reads(work, args)
    print("reads: %s, %d bases, k %d, %d threads, -max-memory %d MB"
          % (reads, bases, args.kmer_size, args.threads, args.max_memory))

    for round_ in range(args.rounds):
        directory = os.path.join(work, "round")
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        order = ["build", "kmc"] if round_ % 2 == 0 else ["kmc", "build"]
        for program in order:
            if program == "build":
                build_wall, build_rss, _ = run_build(args.build_graph, reads, directory, args.threads,
                                                     args.kmer_size, args.max_memory)
            elif kmc:
                kmc_wall, kmc_rss = run_kmc(reads, directory, args.kmer_size, args.threads)
        values = graph_properties(os.path.join(directory, "graph.h5"))
        bloom_bytes = int(values.get("graph/debloom/stats/filter_size", "0")) // 8
        bound = (args.max_memory << 20) + bloom_bytes + (64 << 20)
        line = "round %d: build %.2f s, peak %.0f MB (bound %.0f MB: %s)" % (
            round_ + 1, build_wall, build_rss / 2**20, bound / 2**20, "within" if build_rss <= bound else "OVER")
        if kmc:
            line += "; kmc %.2f s, peak %.0f MB; build / kmc %.2f" % (kmc_wall, kmc_rss / 2**20, build_wall / kmc_wall)
        print(line)
        print("    " + ", ".join("%s %s s" % (label, values.get(path, "?")) for label, path in STAGES))
        print("    " + ", ".join("%s %s" % (label, values.get(path, "?")) for label, path in PLAN))
        shutil.rmtree(directory, ignore_errors=True)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
