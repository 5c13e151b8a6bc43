/*
 * Checks how a counting plan splits its work into passes over the input and partitions per pass.
 * Each test fills the input fields, calls compute() and reads the results back from the same
 * object; partitionsFor() is also tested directly. The disk budget sets the first number of
 * passes, the memory budget then gives a quota q, and q gives the partitions. An open file limit
 * can push the passes higher, or make compute() throw.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tyko/kmer/CountingPlan.hpp"
#include "tyko/system/Exception.hpp"

namespace tyko::test {
namespace {

using core::kmer::impl::CountingPlan;
using core::system::Exception;

// A plan whose k-mers fill exactly `volume` MB: with k = 1 every nucleotide
// starts a k-mer.
CountingPlan planOfVolume(std::uint64_t valueSize, std::uint64_t entrySize, std::uint64_t volume) {
    CountingPlan plan;
    plan.kmerSize = 1;
    plan.valueSize = valueSize;
    plan.entrySize = entrySize;
    plan.sequenceNumber = 1;
    plan.sequenceTotalSize = (volume << 20) / valueSize;
    return plan;
}

// In the first row 10000 / 1300 + 1 gives 8 passes, and 10000 / 8 / 125 + 1 gives a quota of 11,
// which becomes 32 partitions with type 0 and stays 11 with type 1. In the third row 46 passes
// give 100000 / 46 / 50 + 1 = 44, hence 126 partitions, below half of the 256 files.
TEST(CountingPlanTest, PassesAndPartitionsOfTheGoldenCases) {
    struct Row {
        std::uint64_t valueSize, entrySize, partitionType, volume, maxDisk;
        std::uint32_t maxMemory;
        std::uint64_t maxFiles;
        std::uint32_t passes, partitions;
    };
    const Row rows[] = {
        {8, 16, 0, 10000, 1300, 125, 256, 8, 32},
        {8, 16, 1, 10000, 1300, 125, 256, 8, 11},
        // The search starts at 11 passes and stops at the first count below 128.
        {8, 16, 0, 100000, 10000, 50, 256, 46, 126},
        {32, 40, 0, 100000, 10000, 50, 256, 29, 124},
    };
    for (const Row& row : rows) {
        CountingPlan plan = planOfVolume(row.valueSize, row.entrySize, row.volume);
        plan.partitionType = row.partitionType;
        plan.maxDiskSpace = row.maxDisk;
        plan.maxMemory = row.maxMemory;
        plan.maxFilesNumber = row.maxFiles;
        plan.compute();
        EXPECT_EQ(plan.volume, row.volume);
        EXPECT_EQ(plan.nbPasses, row.passes) << "volume " << row.volume << " files " << row.maxFiles;
        EXPECT_EQ(plan.nbPartitions, row.partitions) << "volume " << row.volume << " files " << row.maxFiles;
    }
}

TEST(CountingPlanTest, UnknownOpenFileLimitCountsAsUnlimited) {
    CountingPlan plan = planOfVolume(8, 16, 100000);
    plan.maxDiskSpace = 10000;
    plan.maxMemory = 50;
    plan.maxFilesNumber = 0;
    plan.compute();
    EXPECT_EQ(plan.nbPasses, 11u);
    // The quota is 9090 / 50 + 1 = 182. With no limit to meet, the passes stay at the 11 that the
    // disk budget asks for.
    EXPECT_EQ(plan.nbPartitions, CountingPlan::partitionsFor(100000 / 11 / 50 + 1, 0, 8, 16));
}

TEST(CountingPlanTest, PartitionCountsByQuotaAndSpan) {
    struct Row {
        std::uint32_t q;
        std::uint32_t bySpan[4];  // 32, 64, 96, 128
    };
    // Spans 32 and 64 share their counts because an entry is twice its value in both (16 to 8, 32
    // to 16). The wider spans have relatively smaller entries and need fewer partitions.
    const Row rows[] = {{1, {4, 4, 3, 3}}, {2, {6, 6, 4, 4}}, {11, {32, 32, 22, 20}}, {100, {286, 286, 191, 179}}};
    const std::uint64_t valueSizes[] = {8, 16, 24, 32};
    const std::uint64_t entrySizes[] = {16, 32, 32, 40};
    for (const Row& row : rows) {
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(CountingPlan::partitionsFor(row.q, 0, valueSizes[s], entrySizes[s]), row.bySpan[s])
                << "q " << row.q << " span " << 32 * (s + 1);
            EXPECT_EQ(CountingPlan::partitionsFor(row.q, 1, valueSizes[s], entrySizes[s]), row.q);
        }
    }
}

TEST(CountingPlanTest, DiskBudgetDefaults) {
    struct Row {
        std::uint64_t freeMB, totalNucleotides, expectedDisk;
    };
    // An unset budget becomes the smaller of the bank and half the free space, in whole MB, and a
    // result of 0 is replaced by 10000. The second row reaches 0 through the bank, the third
    // through 1 / 2.
    const Row rows[] = {
        {40000, std::uint64_t{3000} << 20, 3000},  // the bank is smaller than half the free space
        {40000, 100 * 1024, 10000},                // a bank of 0 MB
        {1, std::uint64_t{3000} << 20, 10000},     // less than 2 MB free
    };
    for (const Row& row : rows) {
        CountingPlan plan;
        plan.kmerSize = 31;
        plan.sequenceNumber = 1;
        plan.sequenceTotalSize = row.totalNucleotides;
        plan.availableSpaceKiB = row.freeMB << 10;
        plan.compute();
        EXPECT_EQ(plan.availableSpace, row.freeMB);
        EXPECT_EQ(plan.bankSize, row.totalNucleotides >> 20);
        EXPECT_EQ(plan.maxDiskSpace, row.expectedDisk);
        // The memory budget was left unset too and takes its own default.
        EXPECT_EQ(plan.maxMemory, 1000u);
    }
}

TEST(CountingPlanTest, KmerNumberAndVolume) {
    CountingPlan plan;
    plan.kmerSize = 31;
    plan.sequenceNumber = 1000;
    plan.sequenceTotalSize = 100000;
    plan.compute();
    // Each sequence loses k - 1 start positions: 100000 - 1000 * 30.
    EXPECT_EQ(plan.kmersNumber, 70000u);
    EXPECT_EQ(plan.volume, 1u);  // 560000 bytes are 0 MB, raised to 1

    // Reads shorter than k: no k-mer, and the subtraction does not wrap.
    CountingPlan short_;
    short_.kmerSize = 31;
    short_.sequenceNumber = 1000;
    short_.sequenceTotalSize = 20000;
    short_.compute();
    EXPECT_EQ(short_.kmersNumber, 0u);
    EXPECT_EQ(short_.volume, 1u);
}

TEST(CountingPlanTest, OpenFileLimitThatCannotBeMetIsRefused) {
    // At q = 1 span 32 needs 4 partitions: a limit of 8 (half 4) is not enough.
    CountingPlan plan = planOfVolume(8, 16, 100);
    plan.maxDiskSpace = 1000;
    plan.maxMemory = 1000;
    plan.maxFilesNumber = 8;
    // The volume fits in one pass with a quota of 1, which more passes cannot lower, so the search
    // has to end in an exception.
    EXPECT_THROW(plan.compute(), Exception);

    CountingPlan enough = planOfVolume(8, 16, 100);
    enough.maxDiskSpace = 1000;
    enough.maxMemory = 1000;
    // Half of 10 is 5, and 4 partitions are strictly below it.
    enough.maxFilesNumber = 10;
    enough.compute();
    EXPECT_EQ(enough.nbPartitions, 4u);
    EXPECT_EQ(enough.nbPasses, 1u);
}

}  // namespace
}  // namespace tyko::test
