/*
 * Checks how nodes and edges are built, reversed, turned into text and read back from a stored
 * graph. The early tests make their values by hand and need at most a graph with a k-mer size,
 * while the last two store a small graph and walk its nodes. A node pairs a canonical k-mer value
 * with a strand, so one value stands for a k-mer and its reverse complement. The integer type
 * chosen through IntegerTemplate is static state, and nodes and edges cannot be built until it is
 * set.
 */
#include <gtest/gtest.h>

#include "GraphFixture.hpp"
#include "tyko/system/Exception.hpp"

namespace tyko::test {
namespace {

using core::debruijn::impl::NT_T;
using core::tools::misc::Data;

Data asciiData(const std::string& text) {
    Data data(static_cast<std::int32_t>(text.size()), Data::ENCODING_ASCII);
    std::copy(text.begin(), text.end(), data.getBuffer());
    return data;
}

TEST_F(GraphTest, NodesNeedThePrecision) {
    // With type 0 selected, default construction throws a C string, and so does a vector of edges
    // that holds no elements yet.
    IntegerTemplate::getType() = 0;
    EXPECT_THROW(Node(), const char*);
    EXPECT_THROW(Edge(), const char*);
    EXPECT_THROW((Graph::Vector<Edge, 8>()), const char*);

    IntegerTemplate::getType() = 1;
    EXPECT_EQ((Graph::Vector<Edge, 8>().size()), 0u);
    Node node(IntegerTemplate(LargeInt<1>(9)), STRAND_FWD, 12);
    // set() replaces the value and the strand but leaves the abundance alone, so the 12 given to
    // the constructor survives.
    node.set(IntegerTemplate(LargeInt<1>(4)), STRAND_REV);
    EXPECT_EQ(node.abundance, 12);
    EXPECT_EQ(node.strand, STRAND_REV);
}

TEST_F(GraphTest, ReversingANodeFlipsItsStrand) {
    const Graph graph(3);
    const Node forward(IntegerTemplate(LargeInt<1>(7)), STRAND_FWD, 5);
    const Node reversed = graph.reverse(forward);
    EXPECT_EQ(reversed.strand, STRAND_REV);
    EXPECT_EQ(reversed.kmer, forward.kmer);
    EXPECT_EQ(reversed.abundance, 5);
    EXPECT_EQ(graph.reverse(reversed).strand, STRAND_FWD);
    // A node marked STRAND_ALL reverses to forward, as a reverse node does.
    EXPECT_EQ(graph.reverse(Node(forward.kmer, STRAND_ALL)).strand, STRAND_FWD);
}

TEST_F(GraphTest, BuildsTheNodeOfAKmerOfASequence) {
    const Graph graph(3);
    const Data data = asciiData("ACGT");
    // ACG (7) is below its reverse complement CGT (30); CGT reads as ACG reversed.
    const Node first = graph.buildNode(data, 0);
    EXPECT_EQ(first.kmer, IntegerTemplate(LargeInt<1>(7)));
    EXPECT_EQ(first.strand, STRAND_FWD);
    EXPECT_EQ(first.abundance, 0);
    const Node second = graph.buildNode(data, 1);
    EXPECT_EQ(second.kmer, IntegerTemplate(LargeInt<1>(7)));
    EXPECT_EQ(second.strand, STRAND_REV);
    // Four letters hold 4 - 3 + 1 = 2 k-mers, so index 2 is the first one out of range.
    EXPECT_THROW(graph.buildNode(data, 2), core::system::Exception);
}

TEST_F(GraphTest, TextForms) {
    const Graph graph(3);
    const Node acg(IntegerTemplate(LargeInt<1>(7)), STRAND_FWD);
    const Node cgt(acg.kmer, STRAND_REV);
    EXPECT_EQ(graph.toString(acg), "ACG");
    EXPECT_EQ(graph.toString(cgt), "CGT");

    Edge edge;
    edge.set(acg.kmer, STRAND_FWD, acg.kmer, STRAND_REV, NT_T, DIRECTION_OUT);
    EXPECT_EQ(graph.toString(edge), "[ACG --T--> CGT]");
    EXPECT_EQ(graph.debugString(edge, STRAND_ALL, 2), "[ACG --T--> CGT]");
    // For edges, mode 0 prints the raw value with the strand as 0 or 1, mode 1 nests the node form
    // of each end, and the unknown mode 3 gives empty text.
    EXPECT_EQ(graph.debugString(edge, STRAND_ALL, 0), "[(7,0) --T--> (7,1)]");
    EXPECT_EQ(graph.debugString(edge, STRAND_ALL, 1), "[[ 7 / FWD] --T--> [ 7 / REV]]");
    EXPECT_EQ(graph.debugString(edge, STRAND_ALL, 3), "");
    edge.direction = DIRECTION_IN;
    EXPECT_EQ(graph.toString(edge), "[ACG <--T-- CGT]");

    BranchingEdge branching;
    branching.set(acg.kmer, STRAND_FWD, acg.kmer, STRAND_REV, NT_T, DIRECTION_OUT);
    branching.distance = 12;
    EXPECT_EQ(graph.toString(branching), "[ACG --T,12--> CGT]");
    branching.direction = DIRECTION_BOTH;
    EXPECT_EQ(graph.toString(branching), "[ACG <--T,12-- CGT]");

    struct Case {
        Strand strand;
        int mode;
        const char* text;
    };
    // The stored letters appear when the requested strand is the node's own or STRAND_ALL, and the
    // reverse complement appears otherwise. Mode 0 prints the number 7 even when the reverse
    // strand is asked for.
    const Case cases[] = {
        {STRAND_REV, 1, "[ CGT / REV]"}, {STRAND_REV, 0, "[ 7 / REV]"}, {STRAND_REV, 3, ""},
        {STRAND_FWD, 2, "[ ACG / FWD]"}, {STRAND_ALL, 1, "[ ACG / FWD]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graph.debugString(acg, c.strand, c.mode), c.text) << c.strand << " " << c.mode;
    }
    // As stored, a reverse node shows the stored letters with its own label.
    EXPECT_EQ(graph.debugString(cgt, STRAND_REV, 1), "[ ACG / REV]");
    EXPECT_EQ(graph.debugString(cgt, STRAND_FWD, 1), "[ CGT / FWD]");
}

TEST_F(GraphTest, WideValuesPrintEveryLetter) {
    const Graph graph(80);
    LargeInt<3> value(0);
    // At two bits a letter, 80 letters take 160 bits, so word 2 holds the first 16 letters. The
    // low byte 0x1B is 00 01 10 11, which reads ACTG.
    value.setWord(2, 0xABCDu);
    value.setWord(0, 0x1Bu);
    const Node node(IntegerTemplate(value), STRAND_FWD);
    const std::string text = graph.toString(node);
    ASSERT_EQ(text.size(), 80u);
    EXPECT_EQ(text.substr(76), "ACTG");
    EXPECT_EQ(graph.toString(graph.reverse(node)), reverseComplementText(text));
    EXPECT_EQ(graph.debugString(node, STRAND_ALL, 0), "[ abcd.0.1b / FWD]");
}

TEST_F(GraphTest, IteratesStoredNodesInStoredOrder) {
    const std::string read = "CCGATTACGGTTAGCA";
    writeGraphFile(dir.file("g"), 5, {read, read, "TTACA", "TTACA"});
    const Graph graph(dir.file("g"));

    Graph::Iterator<BranchingNode> branching = graph.getBranchingNodes();
    EXPECT_GT(branching.size(), 0u);
    branching.first();
    EXPECT_EQ(branching.rank(), 1u);
    IntegerTemplate previous = branching.item().kmer;
    for (; !branching.isDone(); branching.next()) {
        EXPECT_EQ(branching.item().strand, STRAND_FWD);
        EXPECT_EQ(branching.item().abundance, 2) << graph.toString(branching.item());
        EXPECT_TRUE(graph.isBranching(branching.item()));
        // The first item is skipped because it would be compared with itself and fail the strict
        // order.
        if (branching.rank() > 1) {
            EXPECT_TRUE(previous < branching.item().kmer);
        }
        previous = branching.item().kmer;
    }
    EXPECT_EQ(branching.rank(), branching.size());

    // setItem redirects the items into the caller's node, read forward.
    Graph::Iterator<Node> solid = graph.getNodes();
    // The slot starts on the reverse strand to show that setItem() alone, before first(), turns it
    // forward.
    Node slot(IntegerTemplate(LargeInt<1>(0)), STRAND_REV);
    solid.setItem(slot);
    EXPECT_EQ(slot.strand, STRAND_FWD);
    solid.first();
    EXPECT_EQ(&solid.item(), &slot);
    EXPECT_TRUE(graph.contains(slot));
    EXPECT_GE(slot.abundance, 1);
}

TEST_F(GraphTest, AGraphWithoutBranchingNodes) {
    // The only k-mer is its own successor and predecessor.
    const Graph graph = load(5, {"AAAAAAA"});
    Graph::Iterator<BranchingNode> it = graph.getBranchingNodes();
    EXPECT_EQ(it.size(), 0u);
    it.first();
    EXPECT_TRUE(it.isDone());
    EXPECT_EQ(it.rank(), 0u);
    EXPECT_EQ(graph.getNodes().size(), 1u);
}

}  // namespace
}  // namespace tyko::test
