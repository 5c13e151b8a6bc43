#!/usr/bin/env python3
"""Reference inversion search, on k-mer texts, for the finder's tests.

    reference_search.py SEQUENCES K LCT MAX_SIM TOLERANCE [--stages]

SEQUENCES holds one sequence of A, C, G, T per line; every k-mer of them is
solid. Writes the records the search must write, in the order it writes them
(each record once, where it is first met), then a line "found N". With
--stages, a last line "stages W B L P" counts the search's stages: W strand
passes, B walks back to the candidates b, L similarity tests of u and x and
P path checks.

Written from the description of the search, independently of the program: a
node is the text of a k-mer read on one strand; its successors are the four
one-letter extensions, in the order A, C, T, G, whose k-mer (either strand) is
solid. Walks enumerate every path, without any cut-off of their own.
"""
import sys
from functools import lru_cache

sys.setrecursionlimit(10000)

# Stored k-mer values code A, C, T, G as 0, 1, 2, 3, first letter highest.
RANK = str.maketrans("ACTG", "0123")


TRANSLATION = str.maketrans("ACGT", "TGCA")


def revcomp(text):
    return text.translate(TRANSLATION)[::-1]


def value_key(text):
    return text.translate(RANK)


def canonical(text):
    other = revcomp(text)
    return text if value_key(text) <= value_key(other) else other


class Search:
    def __init__(self, sequences, k, lct, max_sim, tolerance):
        self.k = k
        self.solid = set()
        for s in sequences:
            for i in range(len(s) - k + 1):
                self.solid.add(canonical(s[i : i + k]))
        # A negative threshold, widened with its sign and compared unsigned.
        self.bound = lct if lct >= 0 else lct + (1 << 64)
        self.max_lcs = k * max_sim // 100
        self.tolerance = tolerance
        self.found = 0
        self.records = []
        self.written = set()
        self.stages = {"walk": 0, "find_b": 0, "lcs": 0, "path": 0}

    @lru_cache(maxsize=None)
    def present(self, text):
        return canonical(text) in self.solid

    @lru_cache(maxsize=None)
    def successors(self, text):
        return tuple(text[1:] + c for c in "ACTG" if self.present(text[1:] + c))

    def predecessors(self, text):
        return [c + text[:-1] for c in "ACTG" if self.present(c + text[:-1])]

    def branching(self):
        nodes = [t for t in self.solid if not (len(self.successors(t)) == 1 and len(self.predecessors(t)) == 1)]
        return sorted(nodes, key=value_key)

    def at_depth(self, node, depth, out):
        if depth < 0:
            return
        if depth == 0:
            out.append(node)
            return
        for s in self.successors(node):
            self.at_depth(s, depth - 1, out)

    @lru_cache(maxsize=None)
    def lcs(self, s1, s2):
        n = self.k
        row_below = [0] * (n + 1)
        for i in range(n - 1, -1, -1):
            row = [0] * (n + 1)
            for j in range(n - 1, -1, -1):
                row[j] = row_below[j + 1] + 1 if s1[i] == s2[j] else max(row_below[j], row[j + 1])
            row_below = row
        return row_below[0]

    def find_b(self, a, u):
        ru, ra = revcomp(u), revcomp(a)
        start = self.tolerance + 1
        target = (ru + ra)[start : start + self.k]
        out = []

        def walk(node, remaining, depth):
            if remaining < 0:
                return
            if remaining == 0:
                if self.lcs(ra, node) <= self.max_lcs:
                    out.append(node)
                return
            if depth == self.tolerance + 1 and node == target:
                return
            for s in self.successors(node):
                walk(s, remaining - 1, depth + 1)

        walk(ru, self.k, 0)
        return out

    def check_path(self, v, b):
        text = v + b
        return all(self.present(text[i + 1 : i + 1 + self.k]) for i in range(self.k))

    def write_canonical(self, a, u, v, b):
        k = self.k
        ra, rb, ru, rv = revcomp(a), revcomp(b), revcomp(u), revcomp(v)
        d = next((i for i in range(k) if ra[i] != b[i]), None)
        if d is None:
            return  # a' equals b: no junction, nothing is written
        K, L, M, N = u[: k - d], ru[d:], v[d:], rv[: k - d]
        candidates = [a + K, L + ra, M + b, rb + N, a + N, L + b, M + ra, rb + K]
        candidates = [c[1:-1] for c in candidates]
        smallest = 0
        for i in range(1, 8):
            if candidates[i] < candidates[smallest]:
                smallest = i
        if smallest == 0:
            order = (0, 2, 4, 5)
        elif smallest == 4:
            order = (4, 5, 0, 2)
        else:
            return
        record = "au;%s;>vb;%s;>av';%s;>u'b;%s" % tuple(candidates[i] for i in order)
        if record in self.written:
            return
        self.written.add(record)
        self.records.append(record)
        self.found += 1

    def strand_pass(self, a):
        self.stages["walk"] += 1
        succ = self.successors(a)
        n = len(succ)
        if n < 2:
            return
        walkers = []
        for s in succ:
            nodes = []
            self.at_depth(s, self.k - 1, nodes)
            walkers.append(nodes)
        largest = 0
        for j in range(1, n):
            if len(walkers[j]) > len(walkers[largest]):
                largest = j
        walkers[largest], walkers[n - 1] = walkers[n - 1], walkers[largest]
        last = len(walkers[n - 1])
        others = max(len(walkers[j]) for j in range(n - 1))
        if last * others > self.bound:
            return
        for p in range(1, n):
            for u in walkers[p - 1]:
                self.stages["find_b"] += 1
                bs = self.find_b(a, u)
                if last * len(bs) > self.bound:
                    continue
                for b in bs:
                    for q in range(p, n):
                        for x in walkers[q]:
                            v = revcomp(x)
                            self.stages["lcs"] += 1
                            if self.lcs(u, x) >= self.max_lcs:
                                continue
                            self.stages["path"] += 1
                            if self.check_path(v, b):
                                self.write_canonical(a, u, v, b)

    def run(self):
        for a in self.branching():
            self.strand_pass(a)
            self.strand_pass(revcomp(a))


def main():
    path, k, lct, max_sim, tolerance = sys.argv[1], *map(int, sys.argv[2:6])
    with open(path) as f:
        sequences = [line.strip() for line in f if line.strip()]
    search = Search(sequences, k, lct, max_sim, tolerance)
    search.run()
    for record in search.records:
        print(record)
    print("found %d" % search.found)
    if sys.argv[6:] == ["--stages"]:
        print("stages %d %d %d %d" % tuple(search.stages[s] for s in ("walk", "find_b", "lcs", "path")))


if __name__ == "__main__":
    main()
