#!/usr/bin/env python3
"""Times whole graph builds: wall time, peak memory, peak temporary disk and
throughput in input bases per second, for several core counts.

A genome of a few megabases is generated with examples/make_example.py and
sampled at the given coverage; each build runs the example program
build_graph on it in a fresh working directory, with the default options
except -nb-cores. Ideal scaling is near-linear up to 8 cores, with memory
inside -max-memory plus the Bloom filter.

usage: build_graph_bench.py BUILD_GRAPH [--genome-size N] [--coverage N]
                            [--cores 1,4,0] [--kmer-size K] [--max-memory MB]
                            [--work DIR] [--seed N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_EXAMPLE = os.path.join(HERE, "..", "examples", "make_example.py")


def tree_size(path):
    """Bytes of the regular files under path (0 when it vanished meanwhile)."""
    total = 0
    for root, _, files in os.walk(path):
        for name in files:
            try:
                total += os.path.getsize(os.path.join(root, name))
            except OSError:
                pass
    return total


def temporary_bytes(directory):
    """The build's working files: its private directory and the graph file
    under construction."""
    total = 0
    for name in os.listdir(directory):
        full = os.path.join(directory, name)
        if name.startswith(".tyko-"):
            total += tree_size(full)
        elif ".tmp-" in name:
            try:
                total += os.path.getsize(full)
            except OSError:
                pass
    return total


def run_build(build_graph, reads, directory, cores, kmer_size, max_memory, nks=3):
    """Builds the reads in directory; returns the wall time, the peak resident
    bytes and the peak bytes of the working files."""
    command = [build_graph, "-in", reads, "-out", os.path.join(directory, "graph"), "-kmer-size", str(kmer_size),
               "-nb-cores", str(cores), "-max-memory", str(max_memory), "-nks", str(nks), "-verbose", "0"]
    peak_disk = [0]
    done = threading.Event()

    def watch():
        while not done.is_set():
            peak_disk[0] = max(peak_disk[0], temporary_bytes(directory))
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    start = time.monotonic()
    process = subprocess.Popen(command, cwd=directory)
    watcher.start()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    done.set()
    watcher.join()
    if status != 0:
        sys.exit("build failed: %s" % " ".join(command))
    return wall, usage.ru_maxrss * 1024, peak_disk[0]


def add_read_arguments(parser):
    """The options of the generated reads, shared with build_vs_kmc.py."""
    parser.add_argument("--genome-size", type=int, default=3000000)
    parser.add_argument("--coverage", type=int, default=30)
    parser.add_argument("--read-length", type=int, default=100)
    parser.add_argument("--kmer-size", type=int, default=31)
    parser.add_argument("--seed", type=int, default=1)


def make_reads(work, args):
    """Generates the reads under work/data unless they are there already;
    returns their path and their number of bases."""
    os.makedirs(work, exist_ok=True)
    data = os.path.join(work, "data")
    reads = os.path.join(data, "reads.fa")
    if not os.path.exists(reads):
        subprocess.check_call([sys.executable, MAKE_EXAMPLE, data, "--seed", str(args.seed), "--genome-size",
                               str(args.genome_size), "--coverage", str(args.coverage), "--read-length",
                               str(args.read_length), "--inversion-size", str(min(10000, args.genome_size // 10)),
                               "--kmer-size", str(args.kmer_size)])
    bases = 0
    with open(reads) as text:
        for line in text:
            if not line.startswith(">"):
                bases += len(line.strip())
    return reads, bases


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_graph", help="path of the build_graph example program")
    add_read_arguments(parser)
    parser.add_argument("--max-memory", type=int, default=1000)
    parser.add_argument("--cores", default="1,4,0", help="comma-separated core counts; 0 is all cores")
    parser.add_argument("--work", help="directory for the reads and the builds (default: a temporary one)")
    args = parser.parse_args()
    args.build_graph = os.path.abspath(args.build_graph)

    work = args.work or tempfile.mkdtemp(prefix="tyko-bench-")
    reads, bases = make_reads(work, args)

    print("reads: %s, %d bases (genome %d, coverage %d), k %d, -max-memory %d MB"
          % (reads, bases, args.genome_size, args.coverage, args.kmer_size, args.max_memory))
    print("%-8s %10s %12s %14s %16s %10s" % ("cores", "wall (s)", "peak RSS MB", "temp disk MB", "bases/s", "speed-up"))
    first = None
    for cores in [int(c) for c in args.cores.split(",")]:
        directory = os.path.join(work, "cores-%d" % cores)
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        wall, rss, disk = run_build(args.build_graph, reads, directory, cores, args.kmer_size, args.max_memory)
        first = first or wall
        label = "all (%d)" % os.cpu_count() if cores == 0 else str(cores)
        print("%-8s %10.2f %12.1f %14.1f %16.0f %10.2f"
              % (label, wall, rss / 2**20, disk / 2**20, bases / wall, first / wall))
        shutil.rmtree(directory, ignore_errors=True)
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
