#include "DBGWalker.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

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

TEST_F(DBGWalkerTest, FindBRefusesToleranceOutsideThePath) {
    DBGWalker walker(graph);
    LCS lcs(k, 80);
    const Node u = nodeOf(graph, (prefix + "A" + suffix).substr(prefix.size() - k + 1, k));
    EXPECT_THROW(walker.find_B(*start, u, 2 * static_cast<int>(k), lcs), std::out_of_range);
    EXPECT_THROW(walker.find_B(*start, u, -2, lcs), std::out_of_range);
    EXPECT_NO_THROW(walker.find_B(*start, u, static_cast<int>(k) - 1, lcs));
}

}  // namespace
