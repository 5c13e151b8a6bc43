#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GraphFixture.hpp"
#include "support/NaiveKmerCounter.hpp"
#include "tyko/debruijn/impl/BranchingAlgorithm.hpp"
#include "tyko/tools/collections/Bag.hpp"

namespace tyko::test {
namespace {

using core::debruijn::impl::BranchingAlgorithm;
using core::kmer::impl::Kmer;

// Keeps what is inserted, and how many bulk inserts brought it.
template <typename T>
class VectorBag : public core::tools::collections::Bag<T>, public core::system::SmartPointer {
public:
    void insert(const T& item) override { items.push_back(item); }
    void insert(const T* first, std::size_t n) override {
        items.insert(items.end(), first, first + n);
        ++bulkInserts;
    }
    void flush() override {}

    std::vector<T> items;
    int bulkInserts = 0;
};

class BranchingAlgorithmTest : public GraphTest {
protected:
    // Runs the step on the graph of the sequences and checks it against the
    // brute-force branching nodes.
    void expectBranching(std::size_t k, const std::vector<std::string>& sequences, std::size_t nbCores,
                         const std::string& expectedPercentage = "") {
        const Graph graph = load(k, sequences);
        core::system::LocalCounted<VectorBag<Kmer<32>::Count>> bag(new VectorBag<Kmer<32>::Count>());
        BranchingAlgorithm<32> branching(graph, bag.get(), nbCores, nullptr);
        branching.execute();

        const auto expected = SolidSet<32>::fromSequences(k, sequences).branching();
        ASSERT_EQ(bag->items.size(), expected.size()) << nbCores << " cores";
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(bag->items[i].value == expected[i].value) << "record " << i;
            EXPECT_EQ(bag->items[i].abundance, expected[i].abundance) << "record " << i;
        }
        EXPECT_EQ(bag->bulkInserts, 1);
        EXPECT_EQ(branching.getInfo()->getInt("nb_branching"), static_cast<std::int64_t>(expected.size()));
        if (!expectedPercentage.empty()) {
            EXPECT_EQ(branching.getInfo()->getStr("percentage"), expectedPercentage);
        }
        EXPECT_NE(branching.getInfo()->get("build"), nullptr);
    }
};

TEST_F(BranchingAlgorithmTest, EqualsBruteForceOnAnyNumberOfUnits) {
    // Branching everywhere: a random genome with repeats, sampled twice.
    const std::string genome = randomSequence(4000, 21);
    std::vector<std::string> sequences = sampleReads(genome + genome.substr(100, 500) + genome.substr(3000, 400), 90,
                                                     300, 22);
    for (const std::size_t cores : {1, 4, 16}) {
        expectBranching(21, sequences, cores);
    }
}

TEST_F(BranchingAlgorithmTest, SimplePathHasOnlyItsDeadEnds) {
    // One path of 10 k-mers: its two ends have no predecessor or successor.
    expectBranching(11, {"ACGTTGCATGCCGATAGGCT"}, 2, "20.0");
}

TEST_F(BranchingAlgorithmTest, GivenNodesAreSortedAndStoredInOneInsert) {
    using Count = Kmer<32>::Count;
    struct Row {
        std::size_t n;
        const char* percentage;
    };
    for (const auto [n, percentage] : {Row{0, "0.0"}, Row{1, "12.5"}, Row{3, "37.5"}}) {
        const std::vector<Count> all = {Count(Kmer<32>::Type(900), 4), Count(Kmer<32>::Type(7), 1),
                                        Count(Kmer<32>::Type(42), 65535)};
        std::vector<Count> found(all.begin(), all.begin() + static_cast<long>(n));
        core::system::LocalCounted<VectorBag<Count>> bag(new VectorBag<Count>());
        BranchingAlgorithm<32> branching(found, 8, bag.get(), 2, nullptr);
        branching.execute();

        std::sort(found.begin(), found.end());
        ASSERT_EQ(bag->items.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(bag->items[i].value == found[i].value) << i;
            EXPECT_EQ(bag->items[i].abundance, found[i].abundance) << i;
        }
        EXPECT_EQ(bag->bulkInserts, 1);
        EXPECT_EQ(branching.getInfo()->getInt("nb_branching"), static_cast<std::int64_t>(n));
        EXPECT_EQ(branching.getInfo()->getStr("percentage"), percentage);
        EXPECT_NE(branching.getInfo()->get("build"), nullptr);
    }
}

TEST_F(BranchingAlgorithmTest, EmptyGraph) {
    expectBranching(11, {"ACGT"}, 2, "0.0");
}

}  // namespace
}  // namespace tyko::test
