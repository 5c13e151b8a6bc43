/*
 * Cuts partitions into one list of hash ranges per worker with exact 128-bit integer arithmetic,
 * and scales a value count to the width of a range.
 */
#include "tyko/kmer/PartitionSlice.hpp"

#include <algorithm>

namespace tyko::core::kmer::impl {

namespace {
// Positions along the partitions laid end to end: partition p covers
// [p * 2^64, (p + 1) * 2^64), one unit per hash.
using Position = unsigned __int128;
constexpr int HASH_BITS = 64;
}  // namespace

std::uint64_t PartitionSlice::shareOf(std::uint64_t nbValues) const {
    if (whole()) {
        return nbValues;
    }
    const Position width = Position{last - first} + 1;
    // Adding 2^64 - 1 before the shift rounds up: 5 values over half the hashes give 2.5, so 3.
    // The sum stays below 2^128 even for the largest nbValues.
    return static_cast<std::uint64_t>((Position{nbValues} * width + (Position{1} << HASH_BITS) - 1) >> HASH_BITS);
}

std::vector<std::vector<PartitionSlice>> PartitionSlice::shares(std::uint32_t nbPartitions, std::uint64_t nbWorkers) {
    nbWorkers = std::max<std::uint64_t>(nbWorkers, 1);
    // nbPartitions * nbWorkers < 2^96: the products below cannot overflow.
    const Position total = Position{nbPartitions} << HASH_BITS;
    std::vector<std::vector<PartitionSlice>> result(nbWorkers);
    for (std::uint64_t worker = 0; worker < nbWorkers; ++worker) {
        const Position begin = total * worker / nbWorkers;
        // The next worker's begin is this same expression, so rounding leaves neither gap nor
        // overlap between shares.
        const Position end = total * (worker + 1) / nbWorkers;
        for (Position at = begin; at < end;) {
            const auto partition = static_cast<std::uint32_t>(at >> HASH_BITS);
            const Position partitionEnd = Position{partition + std::uint64_t{1}} << HASH_BITS;
            const Position sliceEnd = std::min(end, partitionEnd);
            PartitionSlice slice;
            slice.partition = partition;
            slice.first = static_cast<std::uint64_t>(at);
            // The end is exclusive: at a partition's end its low 64 bits are 0, and subtracting 1
            // gives 2^64 - 1, the last hash.
            slice.last = static_cast<std::uint64_t>(sliceEnd - 1);
            result[worker].push_back(slice);
            at = sliceEnd;
        }
    }
    return result;
}

}  // namespace tyko::core::kmer::impl
