// The disk space a build needs after its first counting pass: the estimate
// from the solid k-mers and the refusal when the disks cannot hold it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tyko/kmer/BuildDiskNeed.hpp"
#include "tyko/system/Exception.hpp"

namespace {

using tyko::core::kmer::impl::BuildDiskNeed;
using tyko::core::system::Exception;

TEST(BuildDiskNeed, EstimateFromTheSolidKmers) {
    // k 31: 8-byte values, 16-byte records, 11392477 filter bits per 10^6.
    const BuildDiskNeed need = BuildDiskNeed::estimate(31, 8, 16, 1000000, 250000);
    EXPECT_EQ(need.solid, 750000u * 16);
    EXPECT_EQ(need.debloom, 2000000u * 8);
    // Filter bytes, 5% critical false positives, 2% branching records.
    EXPECT_EQ(need.graph, (11392477u + 4096) / 8 + 1 + 50000u * 8 + 20000u * 16);

    // More written than estimated (a first pass that found more than its
    // share): nothing left to write, never a wrapped count.
    EXPECT_EQ(BuildDiskNeed::estimate(31, 8, 16, 10, 12).solid, 0u);
    EXPECT_EQ(BuildDiskNeed::estimate(21, 8, 16, 0, 0).graph, (1000u + 4096) / 8 + 1);
}

TEST(BuildDiskNeed, RefusesWhatTheDisksCannotHold) {
    constexpr std::uint64_t MB = 1 << 20;
    BuildDiskNeed need;
    need.solid = 70 * MB;
    need.debloom = 80 * MB;
    need.graph = 10 * MB;
    struct Case {
        const char* label;
        std::uint64_t workFree, graphFree;
        bool sameDisk;
        std::uint64_t partitions;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"one disk, exactly enough", 160 * MB, 0, true, 0, nullptr},
        {"one disk, a byte short", 160 * MB - 1, 0, true, 0,
         "not enough disk space in /work: the rest of the build needs about 160 MB (solid kmers 70 MB, debloom "
         "file 80 MB, graph 10 MB), 159 MB are free"},
        {"the partitions' room serves the debloom file", 100 * MB, 0, true, 60 * MB, nullptr},
        {"but no more than the debloom file", 70 * MB, 0, true, 500 * MB,
         "the rest of the build needs about 160 MB (solid kmers 70 MB, debloom file 80 MB, graph 10 MB), 150 MB "
         "are free"},
        {"two disks, both enough", 80 * MB, 80 * MB, false, 0, nullptr},
        {"two disks, the working one short", 79 * MB, 80 * MB, false, 0,
         "not enough disk space in /work: the rest of the build needs about 80 MB (debloom file 80 MB), 79 MB are "
         "free"},
        {"two disks, the working one with the partitions' room", 20 * MB, 80 * MB, false, 60 * MB, nullptr},
        {"two disks, the graph's short", 80 * MB, 79 * MB, false, 0,
         "not enough disk space for the graph in /out: the rest of the build needs about 80 MB (solid kmers 70 MB, "
         "graph 10 MB), 79 MB are free"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            need.check("/work", c.workFree, "/out", c.graphFree, c.sameDisk, c.partitions);
        } catch (const Exception& e) {
            message = e.getMessage();
        }
        if (c.message == nullptr) {
            EXPECT_EQ(message, "") << c.label;
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
        }
    }
}

}  // namespace
