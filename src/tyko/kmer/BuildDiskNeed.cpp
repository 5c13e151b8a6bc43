#include "tyko/kmer/BuildDiskNeed.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

namespace tyko::core::kmer::impl {

namespace {

// Candidates per solid k-mer, in quarters: the two neighbours along a
// genome's path, and a quarter for branching nodes and the filter's false
// positives (1.96 to 2.06 were seen, k 31 and 63, -nks 1 and 3, reads with
// 0.5 % and 1 % errors or with many repeats).
constexpr std::uint64_t CANDIDATE_QUARTERS_PER_SOLID = 9;
// The first subtraction pass drops the candidates that its slice of solid
// k-mers holds: nearly all candidates are solid, so about the slice's share
// of them. Three quarters of that share is counted, for solid k-mers with
// fewer than two solid neighbours (the ends of reads and of tips).
constexpr std::uint64_t DROPPED_QUARTERS = 3;
// Critical false positives and branching nodes, per 100 solid k-mers: the
// few that a genome's reads give, with room to spare.
constexpr std::uint64_t CFP_PERCENT = 5;
constexpr std::uint64_t BRANCHING_PERCENT = 2;
// The histogram and HDF5's own structures in the graph file.
constexpr std::uint64_t GRAPH_FILE_OVERHEAD = 1 << 20;

// Rounds up, so that a need of 1 byte reads as 1 MB; refuse() rounds the free space down instead,
// so the message never understates the need nor overstates the room.
std::uint64_t megabytes(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

void refuse(const char* where, const std::string& directory, std::uint64_t need, std::uint64_t free,
            const std::string& detail) {
    throw system::Exception(
        "not enough disk space %s %s: the rest of the build needs about %llu MB (%s), %llu MB are free", where,
        directory.c_str(), static_cast<unsigned long long>(megabytes(need)), detail.c_str(),
        static_cast<unsigned long long>(free >> 20));
}

std::string part(const char* name, std::uint64_t bytes) {
    return std::string(name) + " " + std::to_string(megabytes(bytes)) + " MB";
}

// The free bytes of the working directory and of the graph's, and whether
// they are on one disk (also when either cannot be examined).
struct FreeSpace {
    std::string graphDirectory;
    std::uint64_t work = 0, graph = 0;
    bool sameDisk = true;
};

FreeSpace freeSpace(const std::string& workDirectory, const std::string& graphDirectory) {
    using system::impl::System;
    FreeSpace space;
    space.graphDirectory = graphDirectory.empty() ? "." : graphDirectory;
    struct stat work {};
    struct stat graph {};
    space.sameDisk = stat(workDirectory.c_str(), &work) != 0 || stat(space.graphDirectory.c_str(), &graph) != 0 ||
                     work.st_dev == graph.st_dev;
    space.work = System::file().getAvailableSpace(workDirectory) << 10;
    space.graph = System::file().getAvailableSpace(space.graphDirectory) << 10;
    return space;
}

}  // namespace

BuildDiskNeed BuildDiskNeed::estimate(const Figures& figures) {
    const std::uint64_t nbSolid = figures.nbSolid;
    BuildDiskNeed need;
    need.bank = figures.bankBytes;
    need.partitions = figures.partitionBytes;
    need.written = figures.nbWritten * figures.recordSize;
    need.solid = (nbSolid - std::min(nbSolid, figures.nbWritten)) * figures.recordSize;
    // Passes to come may draw more k-mers than the first.
    need.later = nbSolid > figures.nbWritten ? figures.partitionBytes / 8 : 0;
    // The step takes one table only when the solid k-mers turn out fewer
    // than it holds: an estimate close to that is taken as several slices.
    // Then the first pass holds the candidate file and its rewrite at once,
    // the most of any pass (each one's input is the previous one's output).
    if (figures.debloomSlice <= nbSolid + nbSolid / 16) {
        const std::uint64_t first = nbSolid * CANDIDATE_QUARTERS_PER_SOLID / 4 * figures.valueSize;
        // In 128 bits: the product outgrows 64 for large slices of large sets.
        const unsigned __int128 dropped = static_cast<unsigned __int128>(first) * DROPPED_QUARTERS *
                                          std::min(figures.debloomSlice, nbSolid) /
                                          (4 * std::max<std::uint64_t>(nbSolid, 1));
        need.candidates = 2 * first - static_cast<std::uint64_t>(dropped);
    }
    const auto sizing = BloomSizing::compute(figures.kmerSize, static_cast<std::int64_t>(nbSolid));
    need.graph = (sizing.size + 4096) / 8 + 1 + nbSolid * CFP_PERCENT / 100 * figures.valueSize +
                 nbSolid * BRANCHING_PERCENT / 100 * figures.recordSize + GRAPH_FILE_OVERHEAD;
    return need;
}

std::uint64_t BuildDiskNeed::workPeak() const { return bank + std::max(partitions + later, candidates); }

std::uint64_t BuildDiskNeed::graphPeak() const { return written + solid + graph; }

std::uint64_t BuildDiskNeed::peak() const {
    return bank + written + solid + std::max(partitions + later, candidates + graph);
}

void BuildDiskNeed::check(const std::string& workDirectory, const std::string& graphDirectory) const {
    const FreeSpace space = freeSpace(workDirectory, graphDirectory);
    check(workDirectory, space.work, space.graphDirectory, space.graph, space.sameDisk);
}

void BuildDiskNeed::check(const std::string& workDirectory, std::uint64_t workFree, const std::string& graphDirectory,
                          std::uint64_t graphFree, bool sameDisk) const {
    // What the disks hold now stays (the bank, the solid records) or makes
    // room for what follows (the partitions): the free space must hold the
    // rest. The later passes each replace the first's partitions; the
    // candidate files come once the partitions are gone and may take their
    // room. The rest of the graph file is asked for on top of it, so that a
    // disk with no room left is refused even when the partitions' room would
    // hold the last few megabytes.
    const std::uint64_t reused = std::min(candidates, partitions);
    const std::uint64_t debloomNeed = graph + candidates - reused;
    const std::string solidPart = part("solid kmers", solid), graphPart = part("graph", graph);
    const std::string laterPart = part("partitions of a later pass", later) + " more";
    const std::string debloomPart =
        (candidates > 0 ? part("debloom files", candidates) + ", " : std::string()) + graphPart +
        (reused > 0 ? ", " + part("less the partitions'", reused) : std::string());
    if (sameDisk) {
        if (solid + std::max(later, debloomNeed) > workFree) {
            refuse("in", workDirectory, solid + std::max(later, debloomNeed), workFree,
                   solidPart + ", " + (later > debloomNeed ? laterPart : debloomPart));
        }
        return;
    }
    const std::uint64_t workNeed = std::max(later, candidates - reused);
    if (workNeed > workFree) {
        refuse("in", workDirectory, workNeed, workFree,
               later > candidates - reused ? laterPart
                                           : part("debloom files", candidates) + ", " +
                                                 part("less the partitions'", reused));
    }
    if (solid + graph > graphFree) {
        refuse("for the graph in", graphDirectory, solid + graph, graphFree, solidPart + ", " + graphPart);
    }
}

void BuildDiskNeed::checkBranchingRuns(std::uint64_t runBytes, std::uint64_t recordBytes,
                                       const std::string& workDirectory, const std::string& graphDirectory) {
    const FreeSpace space = freeSpace(workDirectory, graphDirectory);
    checkBranchingRuns(runBytes, recordBytes, workDirectory, space.work, space.graphDirectory, space.graph,
                       space.sameDisk);
}

void BuildDiskNeed::checkBranchingRuns(std::uint64_t runBytes, std::uint64_t recordBytes,
                                       const std::string& workDirectory, std::uint64_t workFree,
                                       const std::string& graphDirectory, std::uint64_t graphFree, bool sameDisk) {
    const std::string runsPart = part("branching runs", runBytes), recordsPart = part("branching nodes", recordBytes);
    if (sameDisk) {
        if (runBytes + recordBytes > workFree) {
            refuse("in", workDirectory, runBytes + recordBytes, workFree, runsPart + ", " + recordsPart);
        }
        return;
    }
    if (runBytes > workFree) {
        refuse("in", workDirectory, runBytes, workFree, runsPart);
    }
    if (recordBytes > graphFree) {
        refuse("for the graph in", graphDirectory, recordBytes, graphFree, recordsPart);
    }
}

}  // namespace tyko::core::kmer::impl
