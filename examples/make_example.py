#!/usr/bin/env python3
"""Makes a small example data set for vendrake, the same for every seed.

A random genome L.S.R and a second haplotype L.S'.R, where S' is the reverse
complement of S, are sampled into error-free reads (both haplotypes pooled,
on both strands). The record that vendrake should report for the inversion
is written beside the reads.

usage: make_example.py OUT_DIR [--seed N] [--genome-size N] [--inversion-size N]
                       [--read-length N] [--coverage N] [--kmer-size K]
"""

import argparse
import os
import random

COMPLEMENT = {"A": "T", "C": "G", "G": "C", "T": "A"}


def revcomp(text):
    return "".join(COMPLEMENT[c] for c in reversed(text))


def random_sequence(rng, length):
    return "".join("ACGT"[int(rng.random() * 4)] for _ in range(length))


def expected_record(left, inverted, right, k):
    """The record for the pattern a, u, v, b, whichever occurrence writes it."""
    rc = revcomp
    # The same inversion is met from every node of the pattern, on both
    # strands; exactly one of these occurrences is the canonical one.
    start = (left[-k:], inverted[:k], inverted[-k:], right[:k])
    occurrences, todo = set(), [start]
    while todo:
        a, u, v, b = todo.pop()
        if (a, u, v, b) in occurrences:
            continue
        occurrences.add((a, u, v, b))
        todo += [(rc(b), u, v, rc(a)), (a, rc(v), rc(u), b), (rc(u), b, a, rc(v))]
    records = set()
    for a, u, v, b in occurrences:
        ra, rb, ru, rv = rc(a), rc(b), rc(u), rc(v)
        d = 0
        while d < k and ra[d] == b[d]:
            d += 1
        if d == k:
            continue
        K, L, M, N = u[: k - d], ru[d:], v[d:], rv[: k - d]
        cands = [a + K, L + ra, M + b, rb + N, a + N, L + b, M + ra, rb + K]
        cands = [c[1:-1] for c in cands]
        smallest = min(range(8), key=lambda i: (cands[i], i))
        if smallest == 0:
            records.add("au;%s;>vb;%s;>av';%s;>u'b;%s\n" % (cands[0], cands[2], cands[4], cands[5]))
        elif smallest == 4:
            records.add("au;%s;>vb;%s;>av';%s;>u'b;%s\n" % (cands[4], cands[5], cands[0], cands[2]))
    assert len(records) == 1, records
    return records.pop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--genome-size", type=int, default=20000)
    parser.add_argument("--inversion-size", type=int, default=1000)
    parser.add_argument("--read-length", type=int, default=100)
    parser.add_argument("--coverage", type=int, default=30)
    parser.add_argument("--kmer-size", type=int, default=31)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    flank = (args.genome_size - args.inversion_size) // 2
    # Letters at the breakpoints are drawn so that no inverted repeat joins
    # them by chance: the junctions then lie exactly where they were planted.
    while True:
        left = random_sequence(rng, flank)
        right = random_sequence(rng, flank)
        if revcomp(left[-1]) != right[0]:
            break
    while True:
        inverted = random_sequence(rng, args.inversion_size)
        if inverted[0] != revcomp(inverted)[0]:
            break
    haplotypes = [left + inverted + right, left + revcomp(inverted) + right]

    os.makedirs(args.out_dir, exist_ok=True)
    reads_path = os.path.join(args.out_dir, "reads.fa")
    n_reads = args.coverage * args.genome_size // args.read_length
    with open(reads_path, "w") as out:
        for i in range(n_reads):
            genome = haplotypes[i % 2]
            start = int(rng.random() * (len(genome) - args.read_length + 1))
            read = genome[start : start + args.read_length]
            if rng.random() < 0.5:
                read = revcomp(read)
            out.write(">read%d\n%s\n" % (i, read))

    record = expected_record(left, inverted, right, args.kmer_size)
    with open(os.path.join(args.out_dir, "expected.txt"), "w") as out:
        out.write(record or "")


if __name__ == "__main__":
    main()
