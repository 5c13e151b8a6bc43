// PartitionSlice: the k-mers of one partition whose hash lies in a range,
// the unit of work of step 2 of a counting pass.
//
// shares() cuts the partitions of a pass into one share per worker, of equal
// size: laid end to end, the partitions are cut at nbWorkers - 1 equal
// distances, and each share is the slices between two cuts. Every core then
// counts, whether the pass has fewer partitions than cores or a number that
// is not a multiple of it. A partition cut in two is read by both of its
// workers, each keeping the hashes of its own range: the hash is as good as
// random above the bits that chose the partition, so the two halves hold
// their share of the distinct k-mers. A slice covers a whole partition when
// no cut falls inside it.
//
//     shares(3, 2)  ->  { {0, whole}, {1, [0, 2^63 - 1]} },
//                       { {1, [2^63, 2^64 - 1]}, {2, whole} }
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace tyko::core::kmer::impl {

struct PartitionSlice {
    static constexpr std::uint64_t LAST_HASH = std::numeric_limits<std::uint64_t>::max();

    std::uint32_t partition = 0;
    // The hashes kept, both ends included.
    std::uint64_t first = 0;
    std::uint64_t last = LAST_HASH;

    bool whole() const { return first == 0 && last == LAST_HASH; }
    bool contains(std::uint64_t hash) const { return first <= hash && hash <= last; }
    // The part of `nbValues` values expected in the slice, rounded up.
    std::uint64_t shareOf(std::uint64_t nbValues) const;

    // One share per worker, in partition order, together covering every
    // hash of every partition exactly once; no share is empty when there is
    // at least one partition.
    static std::vector<std::vector<PartitionSlice>> shares(std::uint32_t nbPartitions, std::uint64_t nbWorkers);

    bool operator==(const PartitionSlice& other) const {
        return partition == other.partition && first == other.first && last == other.last;
    }
};

}  // namespace tyko::core::kmer::impl
