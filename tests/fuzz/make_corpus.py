#!/usr/bin/env python3
"""Writes the small seed corpus of each fuzz target into <dir>/<target>/.

Usage: make_corpus.py <dir>

The FASTA/FASTQ seeds (among them text between FASTQ records, bytes no
sequence text holds, a record longer than the target's blocks) begin with the form byte of fuzz_bank_fasta (its
value modulo 6: 0 the file as it is, 1 one gzip member, 2 two members, 3 BGZF
blocks, 4 BGZF blocks without the end-of-file block, 5 one member and zero
padding; divided by 6, modulo 4: the estimate threshold); the binary bank seeds
follow the bank's file format (little-endian block lengths, records of a
nucleotide count and packed bytes); the XML seeds are properties as the
library writes them, and a few lenient forms.
"""
import gzip
import os
import struct
import sys

FASTA = [
    b">r1 first read\nACGTACGTAC\nGGTT\n>r2\nNNNNacgt\n",
    b"@q1 x\nACGT\n+\nIIII\n@q2\nAC\n+q2\n@#\n",
    b"@q1\nACGTAC\n+\nII\n@III\n@q2\nA\n+\nI\n",
    b">crlf\r\nACGT\r\nGG\r\n@fq\r\nTT\r\n+\r\n!!\r\n",
    b"junk before\n>a\nA\n>b\n>c\nCC",
    b"@short\nACGT\n+\nII\n@next\nAC\n+\nII\n",
    b"@a\r\n\r\nACGT\r\n+\r\nIIII\r\n\r\n>b\r\n\r\nAC\r\n>\r\n\r\n",
    b"@noplus\nACGT\nIIII\n@n2\nA\n+\nI\n@cut\nACGTACGT",
    b"".join(b">r%d\nACGTACGTAC\n" % i for i in range(40)),
    b"@a\nACGTA\n+\nIII\n@b\nA\n+\nI\n \t\n\n@c\nA\n+\nI\ntext\n",
    b">bin\nAC\x01GT\n>hi\nAC\x80\x7fGT\n>ok\nAC\tG\rT NRx\n",
    b">long\n" + b"ACGTTGCA\n" * 300 + b">next\nAC\n",
]


def pack(letters):
    codes = [(ord(c) >> 1) & 3 for c in letters]
    out = bytearray()
    for i in range(0, len(codes), 4):
        byte = 0
        for j, code in enumerate(codes[i:i + 4]):
            byte |= code << (6 - 2 * j)
        out.append(byte)
    return struct.pack("<i", len(letters)) + bytes(out)


def block(records):
    body = b"".join(pack(r) for r in records)
    return struct.pack("<I", len(body)) + body


BINARY = [
    block(["ACGTA", "C", "GGTTAACC"]),
    block(["A" * 40]) + block(["ACG", "TTTT"]),
    block(["ACGTACGTAC" * 30]),
    b"",
]

XML = [
    b"<bankconverter>\n   <info>\n      <input>reads.fa</input>\n"
    b"      <sequences_number>27</sequences_number>\n      <ratio>1.250</ratio>\n"
    b"   </info>\n</bankconverter>",
    b"<a></a>\n<b>2</b>",
    b"<?xml version=\"1.0\"?>\n<t a=\"1\" b=\"2\">x &amp; y &lt;z&gt;</t>",
    b"text before<stray/></close><k>v</k> after",
]


def main():
    root = sys.argv[1]
    seeds = {
        "fuzz_bank_fasta": [bytes([form]) + content for content in FASTA for form in range(24)],
        "fuzz_bank_binary": BINARY,
        "fuzz_xml_reader": XML,
    }
    # A gzip file as it is, one with reads appended after its member, and
    # plain reads with a gzip member appended.
    seeds["fuzz_bank_fasta"].append(b"\0" + gzip.compress(FASTA[0], mtime=0))
    seeds["fuzz_bank_fasta"].append(b"\0" + gzip.compress(FASTA[1], mtime=0) + FASTA[0])
    seeds["fuzz_bank_fasta"].append(b"\0" + FASTA[1] + gzip.compress(FASTA[0], mtime=0))
    seeds["fuzz_bank_fasta"].append(b"\0" + FASTA[0] + gzip.compress(FASTA[1], mtime=0))
    for target, contents in seeds.items():
        directory = os.path.join(root, target)
        os.makedirs(directory, exist_ok=True)
        for i, content in enumerate(contents):
            with open(os.path.join(directory, "seed-%02d" % i), "wb") as out:
                out.write(content)


if __name__ == "__main__":
    main()
