/*
 * Sizes the counting in MB, fills in the budgets left at 0, takes a first pass count from the disk
 * budget, then adds passes until the partition files fit the open-file limit. The chosen budgets
 * overwrite the inputs, so a second compute() takes them as given.
 */
#include "tyko/kmer/CountingPlan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tyko/system/Exception.hpp"

namespace tyko::core::kmer::impl {

std::uint32_t CountingPlan::partitionsFor(std::uint32_t q, std::uint64_t partitionType, std::uint64_t valueSize,
                                          std::uint64_t entrySize) {
    if (partitionType != 0) {
        return q;
    }
    // The hash table is kept below 70% full; the partition count is the
    // number of values whose bytes match that many table entries.
    const auto entries = static_cast<std::uint32_t>(std::ceil(static_cast<float>(q) / 0.7f));
    const auto bytes = static_cast<std::uint32_t>(entries * entrySize);
    // Rounds up to whole partitions: for q = 1, 2 entries of 16 bytes make 32 bytes, hence 4
    // partitions of 8-byte values.
    return static_cast<std::uint32_t>((bytes + valueSize - 1) / valueSize);
}

void CountingPlan::compute() {
    availableSpace = availableSpaceKiB >> 10;
    bankSize = sequenceTotalSize >> 20;

    // A sequence loses k - 1 positions: 1000 sequences totalling 100000 nucleotides at k = 31
    // leave 70000 k-mers. When the loss reaches the total, the count is 0 rather than a wrapped
    // value.
    const std::uint64_t overlap = (kmerSize - 1) * sequenceNumber;
    kmersNumber = overlap < sequenceTotalSize ? sequenceTotalSize - overlap : 0;
    volume = (kmersNumber * valueSize) >> 20;
    if (volume == 0) {
        volume = 1;
    }

    if (maxDiskSpace == 0) {
        maxDiskSpace = std::min(availableSpace / 2, bankSize);
    }
    // Still 0 when the bank is under 1 MB or less than 2 MB is free; the division below needs a
    // nonzero budget.
    if (maxDiskSpace == 0) {
        maxDiskSpace = 10000;
    }
    if (maxMemory == 0) {
        maxMemory = 1000;
    }

    nbPasses = static_cast<std::uint32_t>(volume / maxDiskSpace) + 1;

    const std::uint64_t half =
        maxFilesNumber == 0 ? std::numeric_limits<std::uint64_t>::max() : maxFilesNumber / 2;
    for (;;) {
        // Each added pass shrinks the volume per pass, so q falls to 1 in the end and the loop
        // stops: 5000 MB with 1000 MB of memory gives q = 6 in one pass, 3 in two.
        const std::uint32_t q = static_cast<std::uint32_t>((volume / nbPasses) / maxMemory) + 1;
        nbPartitions = partitionsFor(q, partitionType, valueSize, entrySize);
        if (nbPartitions < half) {
            return;
        }
        // From q = 1 on, more passes no longer lower the partition count.
        if (q == 1) {
            throw system::Exception(
                "ZEV: %u partition files per pass exceed half the open-file limit (%llu): raise the limit "
                "(ulimit -n)",
                nbPartitions, static_cast<unsigned long long>(maxFilesNumber));
        }
        ++nbPasses;
    }
}

}  // namespace tyko::core::kmer::impl
