#include "DBGWalker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FinderSupport.hpp"
#include "support/PrecisionGuard.hpp"
#include "support/TempDir.hpp"

using namespace finder_test;

namespace {

constexpr size_t k = 11;

class DBGWalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A bubble: two sequences that differ in one letter, so from the
        // k-mer before the difference two paths of k + 1 steps meet again.
        std::mt19937 rng(7);
        prefix = randomDna(rng, 30);
        suffix = randomDna(rng, 30);
        tyko::test::writeGraphFile(dir.file("g"), k, {prefix + "A" + suffix, prefix + "C" + suffix});
        graph = Graph(dir.file("g"));
        start.emplace(nodeOf(graph, prefix.substr(prefix.size() - k)));
    }

    tyko::test::PrecisionGuard precision;
    tyko::test::TempDir dir;
    std::string prefix, suffix;
    Graph graph;
    std::optional<Node> start;  // a node can be built only once a graph set the precision
};

TEST_F(DBGWalkerTest, DepthZeroAndNegative) {
    DBGWalker walker(graph);
    walker.find_all_at_depth(*start, 0);
    ASSERT_EQ(walker.nodes.size(), 1u);
    EXPECT_TRUE(walker.nodes[0].sameAs(*start));
    walker.find_all_at_depth(*start, -1);
    EXPECT_TRUE(walker.nodes.empty());
}

TEST_F(DBGWalkerTest, OneEntryPerPath) {
    DBGWalker walker(graph);
    walker.find_all_at_depth(*start, 1);
    ASSERT_EQ(walker.nodes.size(), 2u);  // successors by A, then by C
    EXPECT_EQ(graph.toString(walker.nodes[0]), prefix.substr(prefix.size() - k + 1) + "A");
    EXPECT_EQ(graph.toString(walker.nodes[1]), prefix.substr(prefix.size() - k + 1) + "C");

    walker.find_all_at_depth(*start, static_cast<int>(k) - 1);  // the paths still apart
    ASSERT_EQ(walker.nodes.size(), 2u);
    EXPECT_EQ(graph.toString(walker.nodes[0]), prefix.back() + std::string("A") + suffix.substr(0, k - 2));
    EXPECT_EQ(graph.toString(walker.nodes[1]), prefix.back() + std::string("C") + suffix.substr(0, k - 2));

    walker.find_all_at_depth(*start, static_cast<int>(k) + 1);
    ASSERT_EQ(walker.nodes.size(), 2u);  // both paths end at the same node
    EXPECT_TRUE(walker.nodes[0].sameAs(walker.nodes[1]));
    EXPECT_EQ(graph.toString(walker.nodes[0]), suffix.substr(0, k));

    walker.find_all_at_depth(*start, static_cast<int>(k) + 1);  // a second walk does not accumulate
    EXPECT_EQ(walker.nodes.size(), 2u);
}

TEST_F(DBGWalkerTest, NodeWithoutSuccessors) {
    DBGWalker walker(graph);
    const Node last = nodeOf(graph, suffix.substr(suffix.size() - k));
    walker.find_all_at_depth(last, 1);
    EXPECT_TRUE(walker.nodes.empty());
    walker.find_all_at_depth(last, 5);
    EXPECT_TRUE(walker.nodes.empty());
}

TEST_F(DBGWalkerTest, LimitStopsTheWalk) {
    DBGWalker walker(graph, 1);
    walker.find_all_at_depth(*start, static_cast<int>(k) + 1);
    EXPECT_EQ(walker.nodes.size(), 1u);
    EXPECT_TRUE(walker.full());
}

// u is the first k-mer after the bubble: from u' the walk runs back through
// the bubble, whose two paths are still apart k steps later.
class FindBTest : public DBGWalkerTest {
protected:
    void SetUp() override {
        DBGWalkerTest::SetUp();
        u.emplace(nodeOf(graph, suffix.substr(0, k)));
        a.emplace(nodeOf(graph, std::string(k, 'T')));  // a' is off every walked path
    }
    std::vector<std::string> texts(const DBGWalker& walker) const {
        std::vector<std::string> result;
        for (const Node& node : walker.nodes) {
            result.push_back(graph.toString(node));
        }
        return result;
    }
    std::optional<Node> u, a;
};

TEST_F(FindBTest, LimitKeepsTheFirstEntriesOfTheWalk) {
    LCS lcs(k, 100);
    DBGWalker all(graph), capped(graph, 1);
    for (DBGWalker* walker : {&all, &capped}) {
        walker->find_B(*a, *u, static_cast<int>(k) - 1, lcs);
    }
    ASSERT_EQ(all.nodes.size(), 2u);
    EXPECT_EQ(texts(capped), std::vector<std::string>{texts(all)[0]});
    EXPECT_TRUE(capped.full());
    EXPECT_FALSE(all.full());

    all.find_all_at_depth(*start, static_cast<int>(k) - 1);
    capped.find_all_at_depth(*start, static_cast<int>(k) - 1);
    EXPECT_EQ(texts(capped), std::vector<std::string>{texts(all)[0]});
}

TEST_F(FindBTest, KeepsCommonSubsequenceEqualToTheLimit) {
    DBGWalker walker(graph);
    LCS everything(k, 100);
    walker.find_B(*a, *u, static_cast<int>(k) - 1, everything);
    const std::vector<std::string> reached = texts(walker);
    ASSERT_EQ(reached.size(), 2u);
    const std::string ref(k, 'A');  // the text of a'

    // For every limit m, exactly the nodes sharing at most m letters with a'.
    for (int m = 0; m <= static_cast<int>(k); ++m) {
        LCS lcs(k, (100 * m + static_cast<int>(k) - 1) / static_cast<int>(k));
        ASSERT_EQ(lcs.maxLcs, m);
        std::vector<std::string> expected;
        for (const std::string& text : reached) {
            if (everything.size_lcs(ref, text) <= m) {
                expected.push_back(text);
            }
        }
        walker.find_B(*a, *u, static_cast<int>(k) - 1, lcs);
        EXPECT_EQ(texts(walker), expected) << "limit " << m;
    }
}

TEST_F(FindBTest, CutsTheWayBackTowardsA) {
    // Along prefix + A + suffix, k steps after u' lies a': find_B(a, u)
    // retraces that path.
    const std::string genome = prefix + "A" + suffix;
    const size_t from = prefix.size() + 1;
    const Node ru = nodeOf(graph, genome.substr(from, k));
    const Node ra = nodeOf(graph, genome.substr(from + k, k));
    DBGWalker walker(graph);
    LCS all(k, 100), most(k, 80);

    walker.find_B(graph.reverse(ra), graph.reverse(ru), static_cast<int>(k) - 1, all);
    ASSERT_EQ(walker.nodes.size(), 1u);  // nothing cut: a' itself, k letters in common with a'
    EXPECT_TRUE(walker.nodes[0].sameAs(ra));
    walker.find_B(graph.reverse(ra), graph.reverse(ru), static_cast<int>(k) - 1, most);
    EXPECT_TRUE(walker.nodes.empty());  // too similar to a'
    for (const int tolerance : {0, 3, static_cast<int>(k) - 2}) {
        walker.find_B(graph.reverse(ra), graph.reverse(ru), tolerance, all);
        EXPECT_TRUE(walker.nodes.empty()) << "tolerance " << tolerance;
    }
}

TEST(DBGWalkerOrder, LargestWalkerMovesLast) {
    tyko::test::PrecisionGuard precision;
    tyko::test::TempDir dir;
    tyko::test::writeGraphFile(dir.file("g"), k, {"ACGTTGCATGCAGTCA"});
    Graph graph(dir.file("g"));
    const Node node = nodeOf(graph, "ACGTTGCATGC");

    // Each list is tagged with its original index (in the abundance of its
    // first entry); equal largest counts pick the smaller index.
    struct Case {
        std::vector<size_t> sizes;
        std::vector<size_t> order;  // original index of each walker afterwards
    };
    const Case cases[] = {
        {{1, 3, 3, 2}, {0, 3, 2, 1}},
        {{2, 1}, {1, 0}},
        {{2, 2}, {1, 0}},
        {{1, 2}, {0, 1}},
        {{0}, {0}},
    };
    for (const Case& c : cases) {
        std::vector<DBGWalker> walkers;
        for (size_t j = 0; j < c.sizes.size(); ++j) {
            walkers.emplace_back(graph);
            walkers.back().nodes.assign(c.sizes[j], node);
            if (!walkers.back().nodes.empty()) {
                walkers.back().nodes[0].abundance = static_cast<std::uint16_t>(j);
            }
        }
        moveLargestLast(walkers);
        for (size_t j = 0; j < walkers.size(); ++j) {
            const size_t from = c.order[j];
            ASSERT_EQ(walkers[j].nodes.size(), c.sizes[from]) << "place " << j;
            if (!walkers[j].nodes.empty()) {
                EXPECT_EQ(walkers[j].nodes[0].abundance, from) << "place " << j;
            }
        }
    }
}

TEST_F(DBGWalkerTest, FindBRefusesToleranceOutsideThePath) {
    DBGWalker walker(graph);
    LCS lcs(k, 80);
    const Node u = nodeOf(graph, (prefix + "A" + suffix).substr(prefix.size() - k + 1, k));
    EXPECT_THROW(walker.find_B(*start, u, 2 * static_cast<int>(k), lcs), std::out_of_range);
    EXPECT_THROW(walker.find_B(*start, u, -2, lcs), std::out_of_range);
    EXPECT_NO_THROW(walker.find_B(*start, u, static_cast<int>(k) - 1, lcs));
}

}  // namespace
