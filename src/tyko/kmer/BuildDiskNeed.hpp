// BuildDiskNeed: the disk space a graph build still needs once the first
// pass of its k-mer counting is done, and the refusal of a build whose disks
// cannot hold it, before the rest of the counting is spent on it.
//
//     BuildDiskNeed::Figures figures;   // k, sizes, solid k-mers, bank, ...
//     BuildDiskNeed::estimate(figures).check(workDirectory, graphDirectory);   // throws
//
// The passes cut the k-mers by value, so each one finds about the same share
// of the solid k-mers and writes about as many partition bytes as the first;
// the first pass's count times the number of passes estimates the solid
// k-mers, and until it nothing tells how many there are.
//
// The build's files, and when they are on disk together:
// - the binary bank (working directory), from the conversion to the end;
// - one pass's partition files (working directory), during the counting;
// - the graph file: the solid records, written pass after pass, then the
//   Bloom filter's bit array, the critical false positives and the
//   branching nodes (a few percent of the solid k-mers);
// - when the debloom step's hash table cannot hold every solid k-mer, its
//   candidate file (the neighbours of each solid k-mer that the filter
//   accepts: about two on a genome's path) in the working directory, once
//   the partitions are gone; each subtraction pass rewrites it into a second
//   file while it is read, so the two are on disk together. With one table
//   there is no candidate file.
// The most the build holds at once is the larger of the last counting pass
// (bank, partitions, every solid record) and the debloom step (bank,
// candidate files, the whole graph file).
//
// The branching step comes once the candidate files are gone. When its
// records outgrow its sort buffer it writes them as sorted runs into the
// working directory and merges them into the graph file; how many there
// are is known only then, and it checks the free space itself with the
// real figure (checkBranchingRuns).
#pragma once

#include <cstdint>
#include <string>

namespace tyko::core::kmer::impl {

struct BuildDiskNeed {
    // What the estimate starts from, after the first counting pass.
    struct Figures {
        std::uint64_t kmerSize = 0;
        std::uint64_t valueSize = 0;   // bytes of a k-mer value
        std::uint64_t recordSize = 0;  // bytes of a count record
        std::uint64_t nbSolid = 0;     // estimated solid k-mers of the whole build
        std::uint64_t nbWritten = 0;   // solid k-mers written by the first pass
        // Solid k-mers that the debloom step's table holds at once.
        std::uint64_t debloomSlice = 0;
        std::uint64_t bankBytes = 0;       // the binary bank, on disk
        std::uint64_t partitionBytes = 0;  // the first pass's partitions, on disk
    };

    // Bytes.
    std::uint64_t bank = 0;        // binary bank, working directory, on disk
    std::uint64_t partitions = 0;  // the first pass's partitions, working directory, on disk
    std::uint64_t written = 0;     // solid records written, graph file
    std::uint64_t later = 0;       // partitions of a later pass beyond the first's, working directory
    std::uint64_t solid = 0;       // solid records still to write, graph file
    std::uint64_t candidates = 0;  // candidate files on disk together, working directory
    std::uint64_t graph = 0;       // the rest of the graph file

    static BuildDiskNeed estimate(const Figures& figures);

    // The most bytes on disk at once: of the working directory, of the graph
    // file, and of both (on one disk).
    std::uint64_t workPeak() const;
    std::uint64_t graphPeak() const;
    std::uint64_t peak() const;

    // Throws Exception naming what the build needs beyond what it holds now
    // and what is free, when the free space of the working directory, or of
    // the graph's directory when it is on another file system, cannot hold
    // its share. An empty graph directory is the current one.
    void check(const std::string& workDirectory, const std::string& graphDirectory) const;

    // The same with the free space of each side given, in bytes.
    void check(const std::string& workDirectory, std::uint64_t workFree, const std::string& graphDirectory,
               std::uint64_t graphFree, bool sameDisk) const;

    // The refusal of the branching step's runs, as check() refuses: the runs
    // take `runBytes` of the working directory at most, beside the
    // `recordBytes` that the graph file then takes.
    static void checkBranchingRuns(std::uint64_t runBytes, std::uint64_t recordBytes, const std::string& workDirectory,
                                   const std::string& graphDirectory);
    static void checkBranchingRuns(std::uint64_t runBytes, std::uint64_t recordBytes, const std::string& workDirectory,
                                   std::uint64_t workFree, const std::string& graphDirectory, std::uint64_t graphFree,
                                   bool sameDisk);
};

}  // namespace tyko::core::kmer::impl
