#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "GraphFixture.hpp"
#include "support/NaiveKmerCounter.hpp"
#include "tyko/debruijn/impl/BranchingAlgorithm.hpp"
#include "tyko/debruijn/impl/BranchingRule.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/collections/Bag.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"

namespace tyko::test {
namespace {

using core::debruijn::impl::BranchingAlgorithm;
using core::kmer::impl::Kmer;
using core::system::LocalCounted;
using Count = Kmer<32>::Count;

// Keeps what is inserted, and how many single and bulk inserts brought it.
template <typename T>
class VectorBag : public core::tools::collections::Bag<T>, public core::system::SmartPointer {
public:
    void insert(const T& item) override {
        items.push_back(item);
        ++singleInserts;
    }
    void insert(const T* first, std::size_t n) override {
        items.insert(items.end(), first, first + n);
        ++bulkInserts;
    }
    void flush() override {}

    std::vector<T> items;
    int singleInserts = 0;
    int bulkInserts = 0;
};

class BranchingAlgorithmTest : public GraphTest {
protected:
    // Runs the step on the solid k-mers of the sequences, given the bytes of
    // their solid neighbours (and, with `handOver`, the branching records
    // that the bytes give, in reverse order, as found already), within a
    // sort of `sortBytes`, and checks it against the brute-force branching
    // nodes. Returns the number of runs.
    std::size_t expectBranching(std::size_t k, const std::vector<std::string>& sequences, std::size_t nbCores,
                                std::uint64_t sortBytes = 64 << 20, const std::string& expectedPercentage = "",
                                bool handOver = false) {
        const auto solid = SolidSet<32>::fromSequences(k, sequences);
        const std::string label = "k " + std::to_string(k) + ", " + std::to_string(nbCores) + " cores, sort in " +
                                  std::to_string(sortBytes) + " bytes";
        {
            core::tools::collections::impl::BagFile<Count> file(dir.file("solid"));
            file.insert(solid.counts().data(), solid.counts().size());
            file.flush();
        }
        core::system::LocalCounted<core::tools::collections::impl::IterableFile<Count>> stored(
            new core::tools::collections::impl::IterableFile<Count>(dir.file("solid"), 1000));
        // Bit i: the i-th neighbour the model gives is solid.
        std::vector<std::uint8_t> neighbors;
        const Kmer<32>::Model model(k, core::kmer::KMER_CANONICAL);
        for (const Count& count : solid.counts()) {
            std::uint8_t byte = 0;
            int i = 0;
            model.iterateNeighbors(count.value, [&](const Kmer<32>::Type& neighbor) {
                byte |= static_cast<std::uint8_t>(solid.contains(neighbor) ? 1u << i : 0u);
                ++i;
            });
            neighbors.push_back(byte);
        }

        std::filesystem::create_directory(dir.file("work"));
        core::system::LocalCounted<VectorBag<Count>> bag(new VectorBag<Count>());
        BranchingAlgorithm<32> branching(*stored, neighbors.data(), bag.get(), sortBytes, dir.file("work"), nbCores,
                                         nullptr);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> checks;
        branching.setRunsCheck([&checks](std::uint64_t runBytes, std::uint64_t recordBytes) {
            checks.emplace_back(runBytes, recordBytes);
        });
        std::vector<Count> found;
        if (handOver) {
            for (std::size_t i = neighbors.size(); i-- > 0;) {
                if (core::debruijn::impl::hasBranchingDegrees(neighbors[i])) {
                    found.push_back(solid.counts()[i]);
                }
            }
            branching.setFound(found.data(), found.size());
        }
        branching.execute();

        const auto expected = solid.branching();
        EXPECT_EQ(bag->items.size(), expected.size()) << label;
        for (std::size_t i = 0; i < expected.size() && i < bag->items.size(); ++i) {
            EXPECT_TRUE(bag->items[i].value == expected[i].value) << label << ", record " << i;
            EXPECT_EQ(bag->items[i].abundance, expected[i].abundance) << label << ", record " << i;
        }
        // The sorted records come in blocks of a 64th of the sort: in one
        // when they are few beside it.
        EXPECT_EQ(bag->singleInserts, 0) << label;
        if (branching.getNbRuns() == 0 && expected.size() * sizeof(Count) * 128 <= sortBytes) {
            EXPECT_EQ(bag->bulkInserts, 1) << label;
        }
        // The runs are checked once, before the first: the records they
        // hold, and twice as much when merges write them again.
        EXPECT_EQ(checks.size(), branching.getNbRuns() > 0 ? 1u : 0u) << label;
        if (!checks.empty()) {
            const std::uint64_t bytes = expected.size() * sizeof(Count);
            EXPECT_EQ(checks[0].second, bytes) << label;
            EXPECT_EQ(checks[0].first, branching.getNbRuns() > 64 ? 2 * bytes : bytes) << label;
        }
        EXPECT_EQ(branching.getInfo()->getInt("nb_branching"), static_cast<std::int64_t>(expected.size())) << label;
        if (!expectedPercentage.empty()) {
            EXPECT_EQ(branching.getInfo()->getStr("percentage"), expectedPercentage) << label;
        }
        EXPECT_NE(branching.getInfo()->get("build"), nullptr) << label;
        // The run files are gone.
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("work"))) << label;
        return branching.getNbRuns();
    }
};

TEST_F(BranchingAlgorithmTest, EqualsBruteForceInMemoryAndInRunsOnAnyNumberOfUnits) {
    // Branching everywhere: a random genome with repeats, sampled twice, and
    // short pieces whose two ends are dead ends.
    const std::string genome = randomSequence(4000, 21);
    std::vector<std::string> sequences =
        sampleReads(genome + genome.substr(100, 500) + genome.substr(3000, 400), 90, 300, 22);
    for (unsigned i = 0; i < 200; ++i) {
        sequences.push_back(randomSequence(25, 100 + i));
    }
    const std::uint64_t recordBytes = SolidSet<32>::fromSequences(21, sequences).branching().size() * sizeof(Count);
    for (const std::size_t cores : {1, 4, 16}) {
        EXPECT_EQ(expectBranching(21, sequences, cores), 0u);
        // A sort twice the records: in memory, merged in many blocks.
        EXPECT_EQ(expectBranching(21, sequences, cores, 2 * recordBytes), 0u);
        // A sort of 10 records a run, and one of a single record.
        EXPECT_GT(expectBranching(21, sequences, cores, 10 * sizeof(Count)), 40u);
        EXPECT_GT(expectBranching(21, sequences, cores, 1), 400u);
    }
}

// Records found already are sorted and stored alone, in runs too when they
// are more than the sort holds.
TEST_F(BranchingAlgorithmTest, FoundRecordsAreSortedInMemoryAndInRuns) {
    const std::string genome = randomSequence(4000, 23);
    std::vector<std::string> sequences = sampleReads(genome + genome.substr(200, 600), 90, 300, 24);
    for (unsigned i = 0; i < 200; ++i) {
        sequences.push_back(randomSequence(25, 300 + i));
    }
    EXPECT_EQ(expectBranching(21, sequences, 4, 64 << 20, "", true), 0u);
    const std::uint64_t recordBytes = SolidSet<32>::fromSequences(21, sequences).branching().size() * sizeof(Count);
    EXPECT_EQ(expectBranching(21, sequences, 4, 2 * recordBytes, "", true), 0u);
    EXPECT_GT(expectBranching(21, sequences, 4, 10 * sizeof(Count), "", true), 40u);
    EXPECT_GT(expectBranching(21, sequences, 4, 1, "", true), 400u);
    EXPECT_EQ(expectBranching(11, {"ACGT"}, 2, 64 << 20, "0.0", true), 0u);
}

// Fewer records than units: some or all of the sort's chunks are empty.
TEST_F(BranchingAlgorithmTest, FewerRecordsThanUnits) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"ACGT"}, "none"},
        {{"ACGTTGCATGC"}, "one k-mer"},
        {{"ACGTTGCATGCCGATAGGCT"}, "a path's two ends"},
        {{"ACGTTGCATGC", "TTGACCGATAG", "GGATCCAAGTC"}, "three k-mers"},
    };
    for (const auto& [sequences, name] : cases) {
        SCOPED_TRACE(name);
        for (const std::size_t cores : {2, 4, 16}) {
            for (const bool handOver : {false, true}) {
                EXPECT_EQ(expectBranching(11, sequences, cores, 64 << 20, "", handOver), 0u);
                // One record a run.
                expectBranching(11, sequences, cores, 1, "", handOver);
            }
        }
    }
}

// Exactly one successor and one predecessor, on every byte.
TEST_F(BranchingAlgorithmTest, DegreeRuleOnEveryByte) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        int successors = 0;
        int predecessors = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((byte >> bit & 1u) != 0) {
                ++(bit % 2 == 0 ? successors : predecessors);
            }
        }
        EXPECT_EQ(core::debruijn::impl::hasBranchingDegrees(static_cast<std::uint8_t>(byte)),
                  successors != 1 || predecessors != 1)
            << byte;
    }
}

TEST_F(BranchingAlgorithmTest, SimplePathHasOnlyItsDeadEnds) {
    // One path of 10 k-mers: its two ends have no predecessor or successor.
    expectBranching(11, {"ACGTTGCATGCCGATAGGCT"}, 2, 64 << 20, "20.0");
}

TEST_F(BranchingAlgorithmTest, NoSolidKmers) {
    EXPECT_EQ(expectBranching(11, {"ACGT"}, 2, 64 << 20, "0.0"), 0u);
}

TEST_F(BranchingAlgorithmTest, TheBagCanBeReplacedAndIsRequired) {
    const std::uint8_t none[1] = {0};
    LocalCounted<core::tools::collections::impl::IterableFile<Count>> empty(
        new core::tools::collections::impl::IterableFile<Count>(dir.file("missing"), 1000));
    LocalCounted<VectorBag<Count>> first(new VectorBag<Count>());
    LocalCounted<VectorBag<Count>> second(new VectorBag<Count>());
    BranchingAlgorithm<32> branching(*empty, none, first.get(), 1 << 20, dir.path(), 1, nullptr);
    branching.setBranchingBag(second.get());
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(second->getRefCount(), 2);
    branching.setBranchingBag(nullptr);
    EXPECT_EQ(second->getRefCount(), 1);
    EXPECT_THROW(branching.execute(), core::system::Exception);
}

}  // namespace
}  // namespace tyko::test
