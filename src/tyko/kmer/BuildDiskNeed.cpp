/*
 * Turns an estimated count of solid k-mers into the bytes a build has still to write, and throws
 * when a file system lacks room for its share. The estimate fills three byte figures. The first
 * check measures the free space of both directories and whether they share a device, then hands
 * this to the second check, which does all the comparing and throwing without touching the disk
 * itself.
 */
#include "tyko/kmer/BuildDiskNeed.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

namespace tyko::core::kmer::impl {

namespace {

// Candidates per solid k-mer: the two neighbours along a genome's path.
constexpr std::uint64_t CANDIDATES_PER_SOLID = 2;
// Critical false positives and branching nodes, per 100 solid k-mers: the
// few that a genome's reads give, with room to spare.
constexpr std::uint64_t CFP_PERCENT = 5;
constexpr std::uint64_t BRANCHING_PERCENT = 2;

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

}  // namespace

BuildDiskNeed BuildDiskNeed::estimate(std::uint64_t kmerSize, std::uint64_t valueSize, std::uint64_t recordSize,
                                      std::uint64_t nbSolid, std::uint64_t nbWritten) {
    BuildDiskNeed need;
    // The min keeps the unsigned subtraction from wrapping when more records are written than were
    // estimated: 100 estimated and 120 written give 0.
    need.solid = (nbSolid - std::min(nbSolid, nbWritten)) * recordSize;
    need.debloom = nbSolid * CANDIDATES_PER_SOLID * valueSize;
    const auto sizing = BloomSizing::compute(kmerSize, static_cast<std::int64_t>(nbSolid));
    // The filter's bits are turned into bytes. The percentages multiply before they divide, so
    // that integer division loses less: 1000 solid k-mers give 50 values and 20 records.
    need.graph = (sizing.size + 4096) / 8 + 1 + nbSolid * CFP_PERCENT / 100 * valueSize +
                 nbSolid * BRANCHING_PERCENT / 100 * recordSize;
    return need;
}

void BuildDiskNeed::check(const std::string& workDirectory, const std::string& givenGraphDirectory,
                          std::uint64_t partitionBytes) const {
    using system::impl::System;
    const std::string graphDirectory = givenGraphDirectory.empty() ? "." : givenGraphDirectory;
    struct stat work {};
    struct stat graph {};
    // A directory that cannot be examined counts as being on the same disk, so the whole need is
    // held against the working directory's space. The order matters: st_dev is read only after
    // both calls succeeded.
    const bool sameDisk = stat(workDirectory.c_str(), &work) != 0 || stat(graphDirectory.c_str(), &graph) != 0 ||
                          work.st_dev == graph.st_dev;
    check(workDirectory, System::file().getAvailableSpace(workDirectory) << 10, graphDirectory,
          System::file().getAvailableSpace(graphDirectory) << 10, sameDisk, partitionBytes);
}

void BuildDiskNeed::check(const std::string& workDirectory, std::uint64_t workFree, const std::string& graphDirectory,
                          std::uint64_t graphFree, bool sameDisk, std::uint64_t partitionBytes) const {
    // The candidate file is written once the partitions are gone: their room
    // counts as free for it.
    const std::uint64_t reclaimed = std::min(debloom, partitionBytes);
    const std::string solidPart = part("solid kmers", solid), debloomPart = part("debloom file", debloom),
                      graphPart = part("graph", graph);
    if (sameDisk) {
        // As the reclaimed room is capped at the debloom file's size, large partitions never make
        // room for the solid records or the graph. With solid 10, graph 5, debloom 20 and
        // partitions 50, 20 is reclaimed and 15 must be free; an exact fit passes.
        if (solid + graph + debloom > workFree + reclaimed) {
            refuse("in", workDirectory, solid + graph + debloom, workFree + reclaimed,
                   solidPart + ", " + debloomPart + ", " + graphPart);
        }
        return;
    }
    if (debloom > workFree + reclaimed) {
        refuse("in", workDirectory, debloom, workFree + reclaimed, debloomPart);
    }
    // Nothing is reclaimed here, since the partitions lie on the other disk.
    if (solid + graph > graphFree) {
        refuse("for the graph in", graphDirectory, solid + graph, graphFree, solidPart + ", " + graphPart);
    }
}

}  // namespace tyko::core::kmer::impl
