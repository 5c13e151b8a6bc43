// BuildDiskNeed: the disk space a graph build still needs once the first
// pass of its k-mer counting is done, and the refusal of a build whose disks
// cannot hold it, before the rest of the counting is spent on it.
//
//     const BuildDiskNeed need = BuildDiskNeed::estimate(k, 8, 16, nbSolid, nbWritten);
//     need.check(workDirectory, graphDirectory, partitionBytes);   // throws
//
// The passes cut the k-mers by value, so each one finds about the same share
// of the solid k-mers, and the first pass's count times the number of passes
// estimates them all; until it, nothing tells how many there are. From them
// follow the solid records still to write into the graph file, the debloom
// step's candidate file in the working directory (the neighbours of each
// solid k-mer that the Bloom filter accepts: about two on a genome's path),
// and the rest of the graph file (the filter's bit array, the critical false
// positives and the branching nodes, a few percent of the solid k-mers).
#pragma once

#include <cstdint>
#include <string>

namespace tyko::core::kmer::impl {

struct BuildDiskNeed {
    // Bytes.
    std::uint64_t solid = 0;    // solid records still to write, graph file
    std::uint64_t debloom = 0;  // candidate file, working directory
    std::uint64_t graph = 0;    // the rest of the graph file

    // From the k-mer size, the sizes of a k-mer value and of a count record,
    // the estimated number of solid k-mers and how many are written already.
    static BuildDiskNeed estimate(std::uint64_t kmerSize, std::uint64_t valueSize, std::uint64_t recordSize,
                                  std::uint64_t nbSolid, std::uint64_t nbWritten);

    // Throws Exception naming what the build needs and what is free when the
    // free space of the working directory, or of the graph's directory when
    // it is on another file system, cannot hold its share. The partitions of
    // a pass (`partitionBytes`, on disk in the working directory now) are
    // removed before the debloom step, whose file can use their room. An
    // empty graph directory is the current one.
    void check(const std::string& workDirectory, const std::string& graphDirectory,
               std::uint64_t partitionBytes) const;

    // The same with the free space of each side given, in bytes.
    void check(const std::string& workDirectory, std::uint64_t workFree, const std::string& graphDirectory,
               std::uint64_t graphFree, bool sameDisk, std::uint64_t partitionBytes) const;
};

}  // namespace tyko::core::kmer::impl
