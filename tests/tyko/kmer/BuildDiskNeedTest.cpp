// The disk space a build needs after its first counting pass: the estimate
// from the solid k-mers, the refusal when the disks cannot hold it, and the
// estimate against what real builds hold on disk at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "support/NaiveKmerCounter.hpp"
#include "support/TempDir.hpp"
#include "tyko/debruijn/impl/Graph.hpp"
#include "tyko/kmer/BuildDiskNeed.hpp"
#include "tyko/kmer/DebloomAlgorithm.hpp"
#include "tyko/system/Exception.hpp"

namespace tyko::test {
namespace {

using core::debruijn::impl::Graph;
using core::kmer::impl::BuildDiskNeed;
using core::kmer::impl::DebloomAlgorithm;
using core::system::Exception;

constexpr std::uint64_t MB = 1 << 20;

// k 31: 8-byte values, 16-byte records; 10^6 solid k-mers, a quarter written.
BuildDiskNeed::Figures figures(std::uint64_t debloomSlice, std::uint64_t nbWritten = 250000) {
    BuildDiskNeed::Figures f;
    f.kmerSize = 31;
    f.valueSize = 8;
    f.recordSize = 16;
    f.nbSolid = 1000000;
    f.nbWritten = nbWritten;
    f.debloomSlice = debloomSlice;
    f.bankBytes = 30 * MB;
    f.partitionBytes = 20 * MB;
    return f;
}

TEST(BuildDiskNeed, EstimateFromTheFigures) {
    const BuildDiskNeed slices = BuildDiskNeed::estimate(figures(125000));
    EXPECT_EQ(slices.bank, 30 * MB);
    EXPECT_EQ(slices.partitions, 20 * MB);
    EXPECT_EQ(slices.written, 250000u * 16);
    EXPECT_EQ(slices.solid, 750000u * 16);
    // Passes to come: an eighth more partitions than the first's.
    EXPECT_EQ(slices.later, 20 * MB / 8);
    // A file of 2.25 candidates per solid k-mer, and its rewrite without
    // three quarters of the slice's eighth.
    EXPECT_EQ(slices.candidates, 2250000u * 8 + 2250000u * 8 * 29 / 32);
    // Filter bytes (11392477 bits per 10^6), 5% critical false positives,
    // 2% branching records, 1 MB of histogram and HDF5 structures.
    EXPECT_EQ(slices.graph, (11392477u + 4096) / 8 + 1 + 50000u * 8 + 20000u * 16 + MB);
    EXPECT_EQ(slices.workPeak(), 30 * MB + slices.candidates);
    EXPECT_EQ(slices.graphPeak(), 16000000 + slices.graph);
    EXPECT_EQ(slices.peak(), 30 * MB + 16000000 + slices.candidates + slices.graph);

    // One table holds them all: no candidate file, the counting's last pass
    // is the peak. A table only just larger than the estimate counts as
    // several slices.
    const BuildDiskNeed table = BuildDiskNeed::estimate(figures(2000000));
    EXPECT_EQ(table.candidates, 0u);
    EXPECT_EQ(table.workPeak(), 30 * MB + 20 * MB + 20 * MB / 8);
    EXPECT_EQ(table.peak(), 30 * MB + 16000000 + 20 * MB + 20 * MB / 8);
    EXPECT_GT(BuildDiskNeed::estimate(figures(1000000 + 1000000 / 16)).candidates, 0u);
    EXPECT_EQ(BuildDiskNeed::estimate(figures(1000000 + 1000000 / 16 + 1)).candidates, 0u);

    // One pass, or a first pass that found more than its share: nothing left
    // to count or write, never a wrapped count.
    for (const std::uint64_t written : {1000000u, 1000012u}) {
        const BuildDiskNeed done = BuildDiskNeed::estimate(figures(125000, written));
        EXPECT_EQ(done.solid, 0u) << written;
        EXPECT_EQ(done.later, 0u) << written;
    }
    BuildDiskNeed::Figures empty;
    empty.kmerSize = 21;
    EXPECT_EQ(BuildDiskNeed::estimate(empty).graph, (1000u + 4096) / 8 + 1 + MB);
}

TEST(BuildDiskNeed, RefusesWhatTheDisksCannotHold) {
    BuildDiskNeed slices;
    slices.bank = 10 * MB;
    slices.partitions = 60 * MB;
    slices.written = 5 * MB;
    slices.later = 8 * MB;
    slices.solid = 70 * MB;
    slices.candidates = 80 * MB;
    slices.graph = 10 * MB;
    BuildDiskNeed table = slices;
    table.candidates = 0;
    BuildDiskNeed largePasses = table;
    largePasses.later = 20 * MB;
    BuildDiskNeed onePass = table;
    onePass.solid = 0;
    onePass.later = 0;
    struct Case {
        const char* label;
        const BuildDiskNeed& need;
        std::uint64_t workFree, graphFree;
        bool sameDisk;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        // The rest of the solid records, the candidate files in the
        // partitions' room and more, and the rest of the graph file.
        {"one disk, exactly enough", slices, 100 * MB, 0, true, nullptr},
        {"one disk, a byte short", slices, 100 * MB - 1, 0, true,
         "not enough disk space in /work: the rest of the build needs about 100 MB (solid kmers 70 MB, debloom "
         "files 80 MB, graph 10 MB, less the partitions' 60 MB), 99 MB are free"},
        {"one disk, one table", table, 80 * MB - 1, 0, true,
         "the rest of the build needs about 80 MB (solid kmers 70 MB, graph 10 MB), 79 MB are free"},
        {"one disk, a later pass's partitions weigh more", largePasses, 90 * MB - 1, 0, true,
         "the rest of the build needs about 90 MB (solid kmers 70 MB, partitions of a later pass 20 MB more), 89 "
         "MB are free"},
        // The graph file needs room even when the partitions' would hold it.
        {"one disk, one pass and one table, none free", onePass, 0, 0, true,
         "the rest of the build needs about 10 MB (solid kmers 0 MB, graph 10 MB), 0 MB are free"},
        {"two disks, both enough", slices, 20 * MB, 80 * MB, false, nullptr},
        {"two disks, the working one short", slices, 20 * MB - 1, 80 * MB, false,
         "not enough disk space in /work: the rest of the build needs about 20 MB (debloom files 80 MB, less the "
         "partitions' 60 MB), 19 MB are free"},
        {"two disks, one table, the working one short", table, 8 * MB - 1, 80 * MB, false,
         "needs about 8 MB (partitions of a later pass 8 MB more), 7 MB are free"},
        {"two disks, one pass and one table: nothing more to work with", onePass, 0, 10 * MB, false, nullptr},
        {"two disks, the graph's short", slices, 20 * MB, 80 * MB - 1, false,
         "not enough disk space for the graph in /out: the rest of the build needs about 80 MB (solid kmers 70 MB, "
         "graph 10 MB), 79 MB are free"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            c.need.check("/work", c.workFree, "/out", c.graphFree, c.sameDisk);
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

// The branching step's runs and the records it then writes into the graph
// file, refused as the rest of the build is.
TEST(BuildDiskNeed, RefusesBranchingRunsTheDisksCannotHold) {
    struct Case {
        const char* label;
        std::uint64_t workFree, graphFree;
        bool sameDisk;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"one disk, exactly enough", 30 * MB, 0, true, nullptr},
        {"one disk, a byte short", 30 * MB - 1, 0, true,
         "not enough disk space in /work: the rest of the build needs about 30 MB (branching runs 20 MB, branching "
         "nodes 10 MB), 29 MB are free"},
        {"two disks, both enough", 20 * MB, 10 * MB, false, nullptr},
        {"two disks, the working one short", 20 * MB - 1, 10 * MB, false,
         "not enough disk space in /work: the rest of the build needs about 20 MB (branching runs 20 MB), 19 MB are "
         "free"},
        {"two disks, the graph's short", 20 * MB, 10 * MB - 1, false,
         "not enough disk space for the graph in /out: the rest of the build needs about 10 MB (branching nodes 10 "
         "MB), 9 MB are free"},
    };
    for (const Case& c : cases) {
        std::string message;
        try {
            BuildDiskNeed::checkBranchingRuns(20 * MB, 10 * MB, "/work", c.workFree, "/out", c.graphFree, c.sameDisk);
        } catch (const Exception& e) {
            message = e.getMessage();
        }
        EXPECT_EQ(message, c.message == nullptr ? "" : c.message) << c.label;
    }
}

// The most bytes that a build in the current directory holds at once, in its
// working files (its private directory) and in its pending graph file, read
// from the directory on another thread as often as it can while the build
// runs.
class DiskPeaks {
public:
    DiskPeaks() : sampler_([this] { sample(); }) {}
    ~DiskPeaks() { stop(); }
    DiskPeaks(const DiskPeaks&) = delete;
    DiskPeaks& operator=(const DiskPeaks&) = delete;

    void stop() {
        done_ = true;
        if (sampler_.joinable()) {
            sampler_.join();
        }
    }

    std::uint64_t work = 0, graph = 0, both = 0;

private:
    void sample() {
        namespace fs = std::filesystem;
        while (!done_) {
            std::uint64_t workNow = 0, graphNow = 0;
            std::error_code error;
            for (fs::recursive_directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
                const std::string path = it->path().string();
                const std::uint64_t size = it->is_regular_file(error) ? it->file_size(error) : 0;
                if (error) {
                    // Removed meanwhile: the next round sees the directory as it is.
                    error.clear();
                    continue;
                }
                if (path.find("/.tyko-") != std::string::npos) {
                    workNow += size;
                } else if (path.find(".tmp-") != std::string::npos) {
                    graphNow += size;
                }
            }
            work = std::max(work, workNow);
            graph = std::max(graph, graphNow);
            both = std::max(both, workNow + graphNow);
        }
    }

    std::atomic<bool> done_{false};
    std::thread sampler_;
};

// Builds reads in which the debloom step's candidate files weigh more than
// the partitions (error-free reads at 4x, every k-mer solid), at -max-memory
// 2, where its table holds a quarter of the solid k-mers (each subtraction
// pass holding its input and its rewrite at once), and at 100 MB, where it
// holds them all. The estimate from the build's figures (its solid k-mers,
// passes, bank and partitions, the debloom's table) covers what the build
// held at once, by no more than twice as much, in the working directory, in
// the graph file, and in both. (The branching nodes here fit the step's sort
// buffer: runs beyond it are checked by the step itself.)
TEST(BuildDiskNeed, CoversWhatABuildHoldsAtOnce) {
    const TempDir dir(TempDir::Cwd);
    writeFasta(dir.file("reads.fa"), sampleReads(randomSequence(800000, 41), 100, 32000, 42));
    struct Case {
        const char* label;
        std::uint32_t maxMemory;
        bool slices;
    };
    for (const Case c : {Case{"several slices", 2, true}, Case{"one table", 100, false}}) {
        const std::string out = dir.file(std::string("graph-") + (c.slices ? "slices" : "table"));
        DiskPeaks peaks;
        Graph graph = Graph::create("-in %s -kmer-size 31 -nks 1 -max-memory %u -out %s -verbose 0",
                                          dir.file("reads.fa").c_str(), c.maxMemory, out.c_str());
        peaks.stop();
        const std::uint64_t graphFile = std::filesystem::file_size(out + ".h5");

        auto& info = graph.getInfo();
        const auto number = [&info](const char* key) { return static_cast<std::uint64_t>(info.getInt(key)); };
        BuildDiskNeed::Figures f;
        f.kmerSize = 31;
        f.valueSize = 8;
        f.recordSize = 16;
        f.nbSolid = number("kmers_nb_solid");
        f.nbWritten = f.nbSolid / number("nb_passes");
        f.debloomSlice = DebloomAlgorithm<32>::itemsPerSlice(c.maxMemory);
        f.bankBytes = number("output_size");
        f.partitionBytes = (number("kmers_volume") << 20) / number("nb_passes");
        const BuildDiskNeed need = BuildDiskNeed::estimate(f);
        ASSERT_EQ(need.candidates > 0, c.slices) << c.label << ": the table takes " << f.debloomSlice << " of "
                                                 << f.nbSolid << " solid k-mers";

        const struct {
            const char* what;
            std::uint64_t estimate, held;
        } sides[] = {{"working directory", need.workPeak(), peaks.work},
                     {"graph file", need.graphPeak(), std::max(peaks.graph, graphFile)},
                     {"both", need.peak(), std::max(peaks.both, graphFile)}};
        for (const auto& side : sides) {
            EXPECT_GE(side.estimate, side.held) << c.label << ", " << side.what;
            EXPECT_LE(side.estimate, 2 * side.held) << c.label << ", " << side.what;
        }
    }
}

}  // namespace
}  // namespace tyko::test
