/*
 * Checks how partitions are divided among workers as slices, each an inclusive range of hash
 * values within one partition. All partitions are laid end to end as one line of partitions * 2^64
 * positions and cut into equal shares, so a worker may get parts of several partitions and a
 * partition may be split over several workers. The tests walk the shares in order to prove that
 * they tile this line, then check a worked split, the bounds and the estimate of values per slice.
 */
#include "tyko/kmer/PartitionSlice.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using tyko::core::kmer::impl::PartitionSlice;
using Position = unsigned __int128;
constexpr std::uint64_t LAST = PartitionSlice::LAST_HASH;

// A whole partition has 2^64 hashes, one more than 64 bits can hold. The difference still fits, so
// only the + 1 has to be done in 128 bits.
Position width(const PartitionSlice& slice) { return Position{slice.last - slice.first} + 1; }

TEST(PartitionSlice, SharesCoverEveryHashOnceInEqualParts) {
    struct Row {
        std::uint32_t partitions;
        std::uint64_t workers;
    };
    // Fewer partitions than workers, a multiple, neither, one worker, and 0
    // workers (taken as 1).
    for (const Row row : {Row{1, 8}, Row{3, 8}, Row{5, 8}, Row{16, 8}, Row{6, 4}, Row{7, 3}, Row{40, 1},
                          Row{1, 1}, Row{2, 0}, Row{130, 15}}) {
        const std::string label = std::to_string(row.partitions) + " partitions, " + std::to_string(row.workers) +
                                  " workers";
        const auto shares = PartitionSlice::shares(row.partitions, row.workers);
        const std::uint64_t workers = row.workers == 0 ? 1 : row.workers;
        ASSERT_EQ(shares.size(), workers) << label;
        // Read one after the other, the slices run through the hashes of
        // partition 0, then of partition 1, ..., without gap or overlap.
        std::uint32_t partition = 0;
        // The next hash a slice must start at; with partition it marks the place reached on the
        // line.
        std::uint64_t next = 0;
        bool wrapped = false;
        const Position total = Position{row.partitions} << 64;
        for (const auto& share : shares) {
            ASSERT_FALSE(share.empty()) << label;
            Position size = 0;
            for (const PartitionSlice& slice : share) {
                // Once the last partition is complete, a further slice would be an overlap.
                ASSERT_FALSE(wrapped) << label;
                ASSERT_EQ(slice.partition, partition) << label;
                ASSERT_EQ(slice.first, next) << label;
                ASSERT_LE(slice.first, slice.last) << label;
                EXPECT_EQ(slice.whole(), slice.first == 0 && slice.last == LAST) << label;
                size += width(slice);
                if (slice.last == LAST) {
                    ++partition;
                    next = 0;
                    wrapped = partition == row.partitions;
                } else {
                    next = slice.last + 1;
                }
            }
            // Equal to one hash: the cuts are rounded down.
            EXPECT_LE(size, total / workers + 1) << label;
            // The 1 is added on the left because the positions are unsigned and must not go below
            // zero.
            EXPECT_GE(size + 1, total / workers) << label;
        }
        EXPECT_EQ(partition, row.partitions) << label;
    }
    // With no partitions each worker still gets a share, an empty one.
    EXPECT_EQ(PartitionSlice::shares(0, 4), std::vector<std::vector<PartitionSlice>>(4));
}

TEST(PartitionSlice, ThreePartitionsOnTwoWorkers) {
    // Three partitions on two workers make 1.5 partitions each, so the cut falls in partition 1 at
    // hash 2^63, which opens the second share.
    const std::uint64_t half = std::uint64_t{1} << 63;
    const std::vector<std::vector<PartitionSlice>> expected = {
        {PartitionSlice{0, 0, LAST}, PartitionSlice{1, 0, half - 1}},
        {PartitionSlice{1, half, LAST}, PartitionSlice{2, 0, LAST}}};
    EXPECT_EQ(PartitionSlice::shares(3, 2), expected);
    // A whole partition is not cut: every worker gets partitions whole.
    for (const auto& share : PartitionSlice::shares(8, 4)) {
        ASSERT_EQ(share.size(), 2u);
        EXPECT_TRUE(share[0].whole());
        EXPECT_TRUE(share[1].whole());
    }
}

TEST(PartitionSlice, ContainsItsEndsAndExpectsItsShareOfTheValues) {
    // From 2^62 to 2^63 - 1 there are 2^62 hashes, a quarter of the partition.
    const PartitionSlice quarter{0, std::uint64_t{1} << 62, (std::uint64_t{1} << 63) - 1};
    EXPECT_FALSE(quarter.contains(quarter.first - 1));
    EXPECT_TRUE(quarter.contains(quarter.first));
    EXPECT_TRUE(quarter.contains(quarter.last));
    EXPECT_FALSE(quarter.contains(quarter.last + 1));
    struct Row {
        PartitionSlice slice;
        std::uint64_t values, expected;
    };
    // The estimate is values * width / 2^64 rounded up: 1001 / 4 = 250.25 gives 251, and a slice
    // of one hash still expects 1 of 1000 values. In the last row both factors are 2^64 - 1, so
    // the product needs 128 bits.
    for (const Row& row : {Row{quarter, 1000, 250}, Row{quarter, 1001, 251}, Row{quarter, 0, 0},
                           Row{PartitionSlice{}, 1001, 1001}, Row{PartitionSlice{3, 5, 5}, 1000, 1},
                           Row{PartitionSlice{0, 0, LAST - 1}, LAST, LAST}}) {
        EXPECT_EQ(row.slice.shareOf(row.values), row.expected) << row.slice.first << " " << row.values;
    }
}

}  // namespace
