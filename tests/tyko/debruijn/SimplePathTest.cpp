/*
 * Checks walks along unbranched paths, from a single step up to the search for the next branching
 * neighbours, and the parallel version of that search. A step looks at how many edges leave the
 * current node and how many lead back from its successor, and its result tells why a walk stops.
 * The lazy iterators repeat such steps, and the branching-neighbour queries report where a walk
 * ended and how far it went. Cycles get their own test because the lazy iterators run round them
 * without end, while the neighbour search has to stop.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "GraphFixture.hpp"

namespace tyko::test {
namespace {

using core::debruijn::impl::NT_A;
using core::debruijn::impl::NT_N;
using core::debruijn::impl::PATH_CONTINUES;
using core::debruijn::impl::PATH_DEAD_END;
using core::debruijn::impl::PATH_FORK_IN;
using core::debruijn::impl::PATH_FORK_OUT;

// CCGAT -> CGATT -> GATTA -> ATTAC -> TTACG -> TACGG, with ATTAC also
// leading to TTACA and AGATT also leading to GATTA; and apart from it the
// chain GTCCA -> TCCAG -> CCAGT -> CAGTT -> AGTTC.
const std::vector<std::string> PATHS = {"CCGATTACGG", "TTACA", "AGATTA", "GTCCAGTTC"};

// GoogleTest makes a new fixture object for each test, so each one loads its own graph of PATHS
// with k-mer size 5.
class SimplePathTest : public GraphTest {
protected:
    void SetUp() override { graph = std::make_unique<Graph>(load(5, PATHS)); }

    // Collects the nodes a walk yields; the start is not among them. Ranks are read inside the
    // loop, while the item is current, and are recorded only when a vector is passed. It must not
    // be used on a cycle, where the loop would not end.
    std::vector<std::string> walkNodes(const Node& start, std::vector<std::uint64_t>* ranks = nullptr) {
        Graph::Iterator<Node> it = graph->getSimpleNodeIterator(start, DIRECTION_OUT);
        std::vector<std::string> result;
        for (it.first(); !it.isDone(); it.next()) {
            result.push_back(graph->toString(it.item()));
            if (ranks != nullptr) {
                ranks->push_back(it.rank());
            }
        }
        return result;
    }

    std::unique_ptr<Graph> graph;
};

TEST_F(SimplePathTest, OneStep) {
    Edge untouched;
    // NT_N marks the edge as unwritten. A dead end and a fork out leave it so, whereas a fork in
    // does fill in the edge that was refused.
    untouched.nt = NT_N;
    Edge edge = untouched;
    EXPECT_EQ(graph->simplePathAvance(nodeOf("TACGG"), DIRECTION_OUT, edge), PATH_DEAD_END);
    EXPECT_EQ(edge.nt, NT_N);
    EXPECT_EQ(graph->simplePathAvance(nodeOf("ATTAC"), DIRECTION_OUT, edge), PATH_FORK_OUT);
    EXPECT_EQ(edge.nt, NT_N);
    // GATTA has two predecessors.
    EXPECT_EQ(graph->simplePathAvance(nodeOf("CGATT"), DIRECTION_OUT, edge), PATH_FORK_IN);
    EXPECT_EQ(graph->toString(edge.to), "GATTA");
    // GATTA itself has two predecessors, yet the step continues: only the edges leaving the start
    // and those entering the successor ATTAC are counted.
    EXPECT_EQ(graph->simplePathAvance(nodeOf("GATTA"), DIRECTION_OUT), PATH_CONTINUES);
    Nucleotide nt = NT_N;
    EXPECT_EQ(graph->simplePathAvance(nodeOf("TTACG"), DIRECTION_OUT, nt), PATH_CONTINUES);
    EXPECT_EQ(nt, core::debruijn::impl::NT_G);
    // An absent start whose single successor has no predecessor in the
    // graph continues: the way back counts 0.
    ASSERT_FALSE(graph->contains(nodeOf("ACCGA")));
    EXPECT_EQ(graph->simplePathAvance(nodeOf("ACCGA"), DIRECTION_OUT), PATH_CONTINUES);
}

TEST_F(SimplePathTest, NodeAndEdgeWalks) {
    std::vector<std::uint64_t> ranks;
    EXPECT_EQ(walkNodes(nodeOf("CCAGT"), &ranks), (std::vector<std::string>{"CAGTT", "AGTTC"}));
    // Ranks count from 0 on this iterator, so the two nodes have ranks 0 and 1.
    EXPECT_EQ(ranks, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_TRUE(walkNodes(nodeOf("TACGG")).empty());

    Graph::Iterator<Edge> edges = graph->getSimpleEdgeIterator(nodeOf("CCAGT"), DIRECTION_OUT);
    // Before first() the iterator is already done and its size is 0, since the walk finds its
    // length only by advancing.
    EXPECT_TRUE(edges.isDone());
    EXPECT_EQ(edges.size(), 0u);
    std::vector<std::string> walked;
    for (edges.first(); !edges.isDone(); edges.next()) {
        walked.push_back(graph->toString(edges.item()));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"[CCAGT --T--> CAGTT]", "[CAGTT --C--> AGTTC]"}));
    EXPECT_EQ(edges.rank(), 2u);

    // The step into a node with two edges back is not yielded, but stays
    // the current item.
    Graph::Iterator<Edge> forkIn = graph->getSimpleEdgeIterator(nodeOf("CGATT"), DIRECTION_OUT);
    forkIn.first();
    EXPECT_TRUE(forkIn.isDone());
    EXPECT_EQ(graph->toString(forkIn.item().to), "GATTA");
    EXPECT_EQ(forkIn.rank(), 0u);
    // At the same stop the node iterator keeps the last node it reached, here the start, while the
    // edge iterator above already holds the refused step.
    Graph::Iterator<Node> nodeForkIn = graph->getSimpleNodeIterator(nodeOf("CGATT"), DIRECTION_OUT);
    nodeForkIn.first();
    EXPECT_TRUE(nodeForkIn.isDone());
    EXPECT_EQ(graph->toString(nodeForkIn.item()), "CGATT");
}

TEST_F(SimplePathTest, ReversingEdges) {
    const Node attac = nodeOf("ATTAC");
    for (const Edge& in : graph->getEdges(attac, DIRECTION_IN)) {
        const Edge back = graph->reverse(in);
        // Ends are swapped and the direction flips. An incoming edge keeps its letter, because
        // reading it the other way still appends the same letter: GATTA to ATTAC by C.
        EXPECT_EQ(back.nt, in.nt);
        EXPECT_EQ(back.direction, DIRECTION_OUT);
        EXPECT_TRUE(back.from.sameAs(in.to));
        EXPECT_TRUE(back.to.sameAs(in.from));
    }
    // The reversal of ATTAC -> TTACG is labelled with the complement of A.
    const Edge out = graph->getEdges(attac, DIRECTION_OUT)[1];
    ASSERT_EQ(graph->toString(out.to), "TTACG");
    const Edge back = graph->reverse(out);
    EXPECT_EQ(back.nt, core::debruijn::impl::NT_T);
    EXPECT_EQ(back.direction, DIRECTION_IN);
    Edge both = out;
    both.direction = DIRECTION_BOTH;
    // Reversal gives IN only for an outgoing edge, so DIRECTION_BOTH becomes OUT just as IN does.
    EXPECT_EQ(graph->reverse(both).direction, DIRECTION_OUT);
}

TEST_F(SimplePathTest, BranchingNeighboursAndTheirDistances) {
    struct Case {
        const char* node;
        std::vector<std::string> neighbours;
        std::vector<std::uint64_t> distances;
    };
    // The first step counts 1 and each step the walk then yields adds 1: ATTAC to TTACG to TACGG
    // is 2. From CCGAT the first step lands on CGATT; the step into GATTA is refused and adds
    // nothing, but GATTA is still reported as the end.
    const Case cases[] = {
        {"TACGG", {}, {}},                            // no edge onward
        {"ATTAC", {"TTACA", "TACGG"}, {1, 2}},        // a branching neighbour; a path to a dead end
        {"CCGAT", {"GATTA"}, {1}},                    // the next node has two edges back
        {"AGATT", {"ATTAC"}, {2}},                    // the walk goes past a node with two edges back
    };
    for (const Case& c : cases) {
        const Node node = nodeOf(c.node);
        EXPECT_EQ(texts(*graph, graph->getBranchingNodeNeighbors(node, DIRECTION_OUT)), c.neighbours) << c.node;
        const Graph::Vector<BranchingEdge> edges = graph->getBranchingEdgeNeighbors(node, DIRECTION_OUT);
        // There is one result per plain edge, in the same order, and it keeps the letter of its
        // first step even when the walk ends further on.
        const Graph::Vector<Edge> plain = graph->getEdges(node, DIRECTION_OUT);
        ASSERT_EQ(edges.size(), c.distances.size()) << c.node;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(edges[i].distance, c.distances[i]) << c.node;
            EXPECT_TRUE(edges[i].from.sameAs(node));
            EXPECT_EQ(edges[i].nt, plain[i].nt);
            EXPECT_EQ(edges[i].direction, DIRECTION_OUT);
            EXPECT_EQ(graph->toString(edges[i].to), c.neighbours[i]);
        }
    }
    // Both strands of a value, successors on each.
    const Node attac = nodeOf("ATTAC");
    // ATTAC is smaller than its reverse complement GTAAT, so its successors are the forward ones
    // and must come first in the expected list.
    Graph::Vector<BranchingNode> values = graph->getBranchingNodeValues(attac.kmer);
    std::vector<std::string> expected = texts(*graph, graph->getBranchingNodeNeighbors(attac, DIRECTION_OUT));
    for (const std::string& text : texts(*graph, graph->getBranchingNodeNeighbors(graph->reverse(attac), DIRECTION_OUT))) {
        expected.push_back(text);
    }
    EXPECT_EQ(texts(*graph, values), expected);
    EXPECT_EQ(graph->getBranchingEdgeValues(attac.kmer).size(), values.size());
    // With both directions every edge of the node is followed.
    EXPECT_EQ(graph->getBranchingEdgeNeighbors(attac, DIRECTION_BOTH).size(), 3u);
    // Two successors and one predecessor give three edges. The last one carries the direction that
    // was asked for, not the side it lies on.
    EXPECT_EQ(graph->getBranchingEdgeNeighbors(attac, DIRECTION_BOTH)[2].direction, DIRECTION_BOTH);
}

TEST_F(GraphTest, WalksAroundCyclesEnd) {
    // An isolated circle of seven k-mers, and a poly-A self-loop.
    const Graph graph = load(5, {"ACGGTCAACGG", "AAAAAA"});
    const Node start = nodeOf("ACGGT");

    // The lazy walk itself never ends on a cycle.
    Graph::Iterator<Node> lazy = graph.getSimpleNodeIterator(start, DIRECTION_OUT);
    lazy.first();
    // first() already stands on the first step, so 20 more make 21, three full rounds of seven,
    // which ends on ACGGT again.
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(lazy.isDone());
        lazy.next();
    }
    EXPECT_EQ(graph.toString(lazy.item()), "ACGGT");

    // The branching-neighbour walk stops back at its start.
    const Graph::Vector<BranchingEdge> around = graph.getBranchingEdgeNeighbors(start, DIRECTION_OUT);
    ASSERT_EQ(around.size(), 1u);
    EXPECT_EQ(graph.toString(around[0].to), "CGGTC");
    EXPECT_EQ(around[0].distance, 8u);  // the step to CGGTC, then the seven of the circle
    EXPECT_EQ(graph.getBranchingEdgeNeighbors(start, DIRECTION_IN).size(), 1u);
    EXPECT_EQ(graph.getBranchingNodeNeighbors(start, DIRECTION_BOTH).size(), 2u);

    const Node polyA = nodeOf("AAAAA");
    const Graph::Vector<BranchingEdge> loop = graph.getBranchingEdgeNeighbors(polyA, DIRECTION_OUT);
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_TRUE(loop[0].to.sameAs(polyA));
    // One step reaches AAAAA and one more round of the loop returns to it, hence 2.
    EXPECT_EQ(loop[0].distance, 2u);
    EXPECT_EQ(graph.getBranchingNodeValues(polyA.kmer).size(), 2u);
}

TEST(NeighborsChunksTest, SharesFollowTheRangeSize) {
    using Sizes = std::vector<std::size_t>;
    // The sizes listed here fit shares of n / 8 rounded down, with any remainder as a last smaller
    // share: 15 gives fifteen of 1, and 17 gives eight of 2 plus one of 1. Below 8 the result is
    // empty.
    EXPECT_EQ(Graph::neighborsChunks(0), Sizes{});
    EXPECT_EQ(Graph::neighborsChunks(7), Sizes{});
    EXPECT_EQ(Graph::neighborsChunks(8), Sizes(8, 1));
    EXPECT_EQ(Graph::neighborsChunks(15), Sizes(15, 1));
    EXPECT_EQ(Graph::neighborsChunks(16), Sizes(8, 2));
    Sizes seventeen(8, 2);
    seventeen.push_back(1);
    EXPECT_EQ(Graph::neighborsChunks(17), seventeen);
}

TEST_F(GraphTest, ParallelNeighboursEqualSerialNeighbours) {
    std::mt19937 random(7);
    std::vector<std::string> sequences;
    for (int i = 0; i < 12; ++i) {
        std::string sequence(120, 'A');
        for (char& c : sequence) {
            c = "ACGT"[random() % 4];
        }
        sequences.push_back(sequence);
        // The copy follows the original for 50 letters and then takes a fixed tail, so paths split
        // where the tail begins.
        sequences.push_back(sequence.substr(30, 50) + "ACGTTGCA");
    }
    const Graph graph = load(15, sequences);
    std::vector<BranchingNode> all;
    Graph::Iterator<BranchingNode> it = graph.getBranchingNodes();
    for (it.first(); !it.isDone(); it.next()) {
        all.push_back(it.item());
    }
    // The largest range below takes 17 nodes out of this vector by index.
    ASSERT_GE(all.size(), 17u);

    // These sizes sit on both sides of the points where the shares change, at 8 and 16, along with
    // the empty range.
    for (const std::size_t n : {0, 1, 7, 8, 15, 16, 17}) {
        // Alternate strands: the input strand plays no part.
        std::set<BranchingNode> range;
        for (std::size_t i = 0; i < n; ++i) {
            range.insert(i % 2 == 0 ? all[i] : BranchingNode(graph.reverse(all[i])));
        }
        // The set merges neighbours reached from several nodes, so the serial result is a union
        // like the parallel one.
        std::set<BranchingNode> serial;
        for (const BranchingNode& node : range) {
            for (const BranchingNode& neighbour : graph.getBranchingNodeValues(node.kmer)) {
                serial.insert(neighbour);
            }
        }
        const std::set<BranchingNode> result = graph.neighbors<BranchingNode>(range.begin(), range.end());
        // Equal sizes must be asserted first, because the loop advances both iterators together
        // and tests only one of them for the end.
        ASSERT_EQ(result.size(), serial.size()) << n;
        auto a = result.begin();
        for (auto b = serial.begin(); b != serial.end(); ++a, ++b) {
            EXPECT_TRUE(a->sameAs(*b)) << n;
        }
        EXPECT_EQ(n == 0, result.empty());
    }
}

}  // namespace
}  // namespace tyko::test
