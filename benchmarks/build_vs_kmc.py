#!/usr/bin/env python3
"""Builds the same reads with build_graph and counts them with KMC, side by
side in one run, and prints the ratio of the whole build to KMC's counting,
both peak memories, the memory bound of the build (-max-memory + Bloom
filter + 64 MB) and the build's per-stage times read from the graph's
properties.

By default the reads (1.5 M error-free reads of 100 bp from a 5 Mb genome)
are made with examples/make_example.py, as build_graph_bench.py makes them.
With --error-rate, they are 2x100 bp pairs simulated by wgsim (Debian's
samtools package) with that base error rate from a seeded random genome,
without mutations. With --series, the reads carry errors (0.5 % unless
--error-rate says otherwise) and the comparison runs once per genome size
in megabases (5,10,20,40,100 by default, at 20x unless --coverage says
otherwise), then once more at -nks 1 (KMC at -ci1) on the genome of
--nks1-genome megabases (40 by default, 0 for none), ending with a table
of the ratios and, per size, the marginal cost per megabase of both
programs (the growth of their time from the previous size, over the
growth of the genome), so that the cost per megabase can be compared with
KMC's as genomes grow.

Each round runs both programs, alternating which goes first; other work on
the machine slows both alike, so compare the figures of one round, and
repeat. KMC (Debian's kmc package) runs as `kmc -k<K> -ci<NKS> -t<threads>
-m<GB>`, with the build's abundance threshold (--nks, 3 by default);
without it only the build runs.

Generated reads are kept under --data (by default the working directory),
each set made under a lock, so that runs started together share them; the
builds run under --work.

usage: build_vs_kmc.py BUILD_GRAPH [--threads 8] [--rounds 3] [--max-memory MB]
                       [--genome-size N] [--coverage N] [--error-rate RATE]
                       [--nks N] [--series [MB,MB,...]] [--nks1-genome MB]
                       [--kmc-memory GB] [--data DIR] [--work DIR]
"""

import argparse
import fcntl
import os
import random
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


def write_random_genome(path, size, seed):
    """Writes a random genome of size bases drawn from seed as one FASTA
    record, 80 bases a line."""
    rng = random.Random(seed)
    with open(path, "w") as out:
        out.write(">genome\n")
        for start in range(0, size, 1 << 20):
            line = "".join(rng.choices("ACGT", k=min(1 << 20, size - start)))
            out.write("\n".join(line[i:i + 80] for i in range(0, len(line), 80)) + "\n")


def simulate_pairs(genome, reads, pairs, read_length, error_rate, seed):
    """Simulates pairs of 2x<read_length> bp with wgsim from the genome file,
    without mutations, both mates in one FASTQ file at reads (written under
    another name, then renamed, so that a file at reads is complete)."""
    if shutil.which("wgsim") is None:
        sys.exit("wgsim not found (Debian package samtools)")
    mates = [reads + ".r1", reads + ".r2"]
    subprocess.check_call(["wgsim", "-e", str(error_rate), "-r", "0", "-R", "0", "-N", str(pairs),
                           "-1", str(read_length), "-2", str(read_length), "-S", str(seed),
                           genome] + mates, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(reads + ".part", "wb") as out:
        for mate in mates:
            with open(mate, "rb") as text:
                shutil.copyfileobj(text, out)
            os.remove(mate)
    os.rename(reads + ".part", reads)


def make_wgsim_reads(work, args):
    """Simulates 2x<read length> bp pairs with wgsim from a random genome of
    args.genome_size bases drawn from args.seed, both mates in one FASTQ file
    under work/data (kept for later runs, made under the lock work/.lock);
    returns its path and its number of bases."""
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    reads = os.path.join(data, "reads.fq")
    pairs = args.genome_size * args.coverage // (2 * args.read_length)
    with open(os.path.join(work, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(reads):
            genome = os.path.join(data, "genome.fa")
            write_random_genome(genome, args.genome_size, args.seed)
            simulate_pairs(genome, reads, pairs, args.read_length, args.error_rate, args.seed)
            os.remove(genome)
    return reads, 2 * pairs * args.read_length


def run_kmc(reads, directory, kmer_size, nks, threads, memory):
    """Wall time and peak resident bytes of KMC's counting."""
    scratch = os.path.join(directory, "kmc-tmp")
    os.makedirs(scratch)
    kind = "-fq" if reads.endswith(".fq") else "-fa"
    command = ["kmc", "-k%d" % kmer_size, "-ci%d" % nks, "-t%d" % threads, "-m%d" % memory, kind, reads,
               os.path.join(directory, "kmc"), scratch]
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if status != 0:
        sys.exit("kmc failed: %s" % " ".join(command))
    return wall, usage.ru_maxrss * 1024


def compare(args, data, work, kmc):
    """Runs the rounds on the reads of args, kept under data, in work;
    returns the ratio of each round (None without KMC) and the last round's
    figures."""
    if args.error_rate is None:
        reads, bases = make_reads(data, args)
    else:
        reads, bases = make_wgsim_reads(data, args)
    print("reads: %s, %d bases, k %d, %d threads, -max-memory %d MB%s"
          % (reads, bases, args.kmer_size, args.threads, args.max_memory,
             ", -nks %d" % args.nks if args.nks != 3 else ""))

    ratios, last = [], None
    for round_ in range(args.rounds):
        directory = os.path.join(work, "round")
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        order = ["build", "kmc"] if round_ % 2 == 0 else ["kmc", "build"]
        for program in order:
            if program == "build":
                build_wall, build_rss, _ = run_build(args.build_graph, reads, directory, args.threads,
                                                     args.kmer_size, args.max_memory, args.nks)
            elif kmc:
                kmc_wall, kmc_rss = run_kmc(reads, directory, args.kmer_size, args.nks, args.threads,
                                            args.kmc_memory)
        values = graph_properties(os.path.join(directory, "graph.h5"))
        bloom_bytes = int(values.get("graph/debloom/stats/filter_size", "0")) // 8
        bound = (args.max_memory << 20) + bloom_bytes + (64 << 20)
        line = "round %d: build %.2f s, peak %.0f MB (bound %.0f MB: %s)" % (
            round_ + 1, build_wall, build_rss / 2**20, bound / 2**20, "within" if build_rss <= bound else "OVER")
        if kmc:
            line += "; kmc %.2f s, peak %.0f MB; build / kmc %.2f" % (kmc_wall, kmc_rss / 2**20, build_wall / kmc_wall)
            ratios.append(build_wall / kmc_wall)
            last = (build_wall, build_rss, kmc_wall, kmc_rss)
        else:
            last = (build_wall, build_rss, None, None)
        print(line)
        print("    " + ", ".join("%s %s s" % (label, values.get(path, "?")) for label, path in STAGES))
        print("    " + ", ".join("%s %s" % (label, values.get(path, "?")) for label, path in PLAN))
        shutil.rmtree(directory, ignore_errors=True)
    return ratios, last


def marginal_cost(row, previous):
    """The marginal cost per megabase of the build and of KMC from the
    previous row of the series to row: the growth of each one's time over
    the growth of the genome (None where it does not apply: first row, a
    change of -nks or no larger genome, no KMC)."""
    if previous is None or row[1] != previous[1] or row[0] <= previous[0]:
        return None, None
    megabases, now, before = row[0] - previous[0], row[3], previous[3]
    kmc = (now[2] - before[2]) / megabases if now[2] and before[2] else None
    return (now[0] - before[0]) / megabases, kmc


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_graph", help="path of the build_graph example program")
    add_read_arguments(parser)
    parser.set_defaults(genome_size=5000000, coverage=None)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--max-memory", type=int, default=1000)
    parser.add_argument("--nks", type=int, default=3, help="abundance threshold of both programs (default 3)")
    parser.add_argument("--error-rate", type=float, help="simulate the reads with wgsim at this base error rate")
    parser.add_argument("--series", nargs="?", const="5,10,20,40,100", metavar="MB,MB,...",
                        help="run once per genome size in megabases (default 5,10,20,40,100)")
    parser.add_argument("--nks1-genome", type=int, default=40, metavar="MB",
                        help="with --series, also run at -nks 1 on this genome size (default 40, 0 for none)")
    parser.add_argument("--kmc-memory", type=int, default=8, help="KMC's -m, in GB")
    parser.add_argument("--data", help="directory of the generated reads (default: the working directory)")
    parser.add_argument("--work", help="directory for the runs, and the reads without --data (default: a temporary one)")
    args = parser.parse_args()
    args.build_graph = os.path.abspath(args.build_graph)
    if args.series is not None and args.error_rate is None:
        args.error_rate = 0.005
    if args.coverage is None:
        args.coverage = 20 if args.series is not None else 30

    kmc = shutil.which("kmc") is not None
    if not kmc:
        print("kmc not found (Debian package kmc): timing build_graph alone")
    work = args.work or tempfile.mkdtemp(prefix="tyko-kmc-")
    data = args.data or work
    if args.series is None:
        compare(args, data, work, kmc)
    else:
        runs = [(int(mb), args.nks) for mb in args.series.split(",")]
        if args.nks1_genome:
            runs.append((args.nks1_genome, 1))
        rows = []
        for size, nks in runs:
            args.genome_size, args.nks = size * 1000000, nks
            print("== genome %d Mb, %dx, error rate %g, -nks %d, load averages %.1f %.1f %.1f"
                  % ((size, args.coverage, args.error_rate, nks) + os.getloadavg()))
            name = "genome-%dMb" % size
            ratios, last = compare(args, os.path.join(data, name), os.path.join(work, name), kmc)
            rows.append((size, nks, ratios, last))
        print("%-11s %-22s %10s %12s %10s %12s %13s %11s" % ("genome", "build / kmc (rounds)", "build s",
                                                            "build MB", "kmc s", "kmc MB", "build s/Mb", "kmc s/Mb"))
        for index, row in enumerate(rows):
            size, nks, ratios, (build_wall, build_rss, kmc_wall, kmc_rss) = row
            build_cost, kmc_cost = marginal_cost(row, rows[index - 1] if index else None)
            print("%-11s %-22s %10.2f %12.0f %10s %12s %13s %11s" % (
                "%d Mb" % size + (" nks%d" % nks if nks != rows[0][1] else ""),
                " ".join("%.2f" % r for r in ratios) or "-", build_wall, build_rss / 2**20,
                "%.2f" % kmc_wall if kmc_wall else "-", "%.0f" % (kmc_rss / 2**20) if kmc_rss else "-",
                "%.3f" % build_cost if build_cost is not None else "-",
                "%.3f" % kmc_cost if kmc_cost is not None else "-"))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
