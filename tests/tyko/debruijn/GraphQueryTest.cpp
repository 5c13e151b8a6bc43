#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "GraphFixture.hpp"
#include "support/NaiveKmerCounter.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::test {
namespace {

using core::debruijn::impl::NT_A;
using core::debruijn::impl::NT_C;
using core::debruijn::impl::NT_G;
using core::debruijn::impl::NT_T;
using core::system::LocalCounted;

// Random sequences, some of them copies of others with a point mutation, so
// that the graph has branching nodes, bubbles and dead ends.
std::vector<std::string> randomSequences(std::uint32_t seed, std::size_t count, std::size_t length) {
    // The standard fixes the output of mt19937 for a given seed, and no distribution is used, so a
    // seed yields the same sequences on every platform.
    std::mt19937 random(seed);
    const char letters[] = "ACGT";
    std::vector<std::string> sequences;
    for (std::size_t i = 0; i < count; ++i) {
        std::string sequence(length, 'A');
        for (char& c : sequence) {
            c = letters[random() % 4];
        }
        sequences.push_back(sequence);
        // Every third sequence also yields a mutant. With length 200 it starts at 0 to 49, takes
        // 100 letters and changes the one at index 50. Moving to the next letter modulo 4 (T wraps
        // to A) guarantees a different letter, so the copy really diverges there.
        if (i % 3 == 0) {
            std::string mutant = sequence.substr(random() % (length / 4), length / 2);
            mutant[mutant.size() / 2] = letters[(std::string("ACGT").find(mutant[mutant.size() / 2]) + 1) % 4];
            sequences.push_back(mutant);
        }
    }
    return sequences;
}

// Every neighbour query from every solid node on both strands equals the
// brute-force neighbours over the solid set: nothing missing, nothing extra
// (in particular no critical false positive), in the specified order.
template <std::size_t span>
void checkAgainstBruteForce(const TempDir& dir, std::size_t k, std::size_t count, std::size_t length) {
    using Type = typename SolidSet<span>::Type;
    // The k-mer size doubles as the seed, so each size gets its own repeatable sequences.
    const SolidSet<span> solid = SolidSet<span>::fromSequences(k, randomSequences(static_cast<std::uint32_t>(k), count, length));
    const std::string name = dir.file("random" + std::to_string(k));
    const GraphFileSummary summary = writeGraphFile<span>(name, solid);
    // The fixture means nothing unless the filter has false positives next
    // to solid k-mers.
    ASSERT_GT(summary.nbCfp, 0u) << "k " << k;

    const Graph graph(name);
    std::size_t checked = 0;
    for (const auto& count : solid.counts()) {
        for (const bool forward : {true, false}) {
            // The abundance 7 is a marker: the edges below must report 0 for their start node,
            // which shows that it is not carried over from the argument.
            const Node node(IntegerTemplate(count.value), forward ? STRAND_FWD : STRAND_REV, 7);
            const auto expected = solid.neighbors(count.value, forward, true, true);
            const Graph::Vector<Node> nodes = graph.getNodes(node, DIRECTION_BOTH);
            const Graph::Vector<Edge> edges = graph.getEdges(node, DIRECTION_BOTH);
            ASSERT_EQ(nodes.size(), expected.size()) << solid.decode(count.value) << " forward " << forward;
            ASSERT_EQ(edges.size(), expected.size());
            std::size_t outgoing = 0;
            // Nodes, edges and expected neighbours are compared index by index, so the order is
            // checked along with the content. The size assertions above keep the indexing in
            // range.
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const Strand strand = expected[i].forward ? STRAND_FWD : STRAND_REV;
                EXPECT_EQ(*nodes[i].kmer.template get<Type>(), expected[i].value);
                EXPECT_EQ(nodes[i].strand, strand);
                EXPECT_EQ(nodes[i].abundance, 0);
                EXPECT_EQ(edges[i].from.kmer, node.kmer);
                EXPECT_EQ(edges[i].from.strand, node.strand);
                EXPECT_EQ(edges[i].from.abundance, 0);
                EXPECT_EQ(*edges[i].to.kmer.template get<Type>(), expected[i].value);
                EXPECT_EQ(edges[i].to.strand, strand);
                EXPECT_EQ(edges[i].nt, expected[i].nt);
                EXPECT_EQ(edges[i].direction, expected[i].outgoing ? DIRECTION_OUT : DIRECTION_IN);
                outgoing += expected[i].outgoing;
            }
            EXPECT_EQ(graph.outdegree(node), outgoing);
            EXPECT_EQ(graph.indegree(node), expected.size() - outgoing);
            EXPECT_EQ(graph.getNodes(node, DIRECTION_OUT).size(), outgoing);
            EXPECT_EQ(graph.getEdges(node, DIRECTION_IN).size(), expected.size() - outgoing);
            // A node is not branching only when it has exactly one edge out and one edge in; a
            // dead end therefore counts as branching.
            EXPECT_EQ(graph.isBranching(node), outgoing != 1 || expected.size() - outgoing != 1);
            ++checked;
        }
        // Both readings of the value, successors only.
        const auto forwardNext = solid.neighbors(count.value, true, true, false);
        const auto reverseNext = solid.neighbors(count.value, false, true, false);
        const Graph::Vector<Node> values = graph.getNodeValues(IntegerTemplate(count.value));
        ASSERT_EQ(values.size(), forwardNext.size() + reverseNext.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Successors of the forward reading come first, then those of the reverse reading, so
            // an index past the first list is shifted by its length.
            const auto& want = i < forwardNext.size() ? forwardNext[i] : reverseNext[i - forwardNext.size()];
            EXPECT_EQ(*values[i].kmer.template get<Type>(), want.value);
        }
    }
    // Two strands for each solid k-mer: this fails if the loop covered fewer or more values than
    // the file was written with.
    EXPECT_EQ(checked, 2 * summary.nbSolid);

    // The critical false positives are accepted by the filter but never
    // belong to the graph.
    auto& cfp = graph.getStorage("debloom").template getCollection<Type>("cfp");
    LocalCounted<core::tools::dp::Iterator<Type>> it(cfp.iterator());
    std::uint64_t n = 0;
    for (it->first(); !it->isDone(); it->next(), ++n) {
        // The other queries could miss a false positive that borders no queried node, so each
        // stored one is also asked for directly.
        EXPECT_FALSE(graph.contains(Node(IntegerTemplate(it->item()), STRAND_FWD)));
    }
    EXPECT_EQ(n, summary.nbCfp);
}

// Sizes 31 and 63 are the largest below their spans. At two bits a letter the sizes need 42, 62,
// 126, 150 and 202 bits, so the values run from one to four 64-bit words.
TEST_F(GraphTest, NeighboursEqualBruteForceAtEverySpan) {
    checkAgainstBruteForce<32>(dir, 21, 30, 200);
    checkAgainstBruteForce<32>(dir, 31, 24, 200);
    checkAgainstBruteForce<64>(dir, 63, 15, 240);
    checkAgainstBruteForce<96>(dir, 75, 12, 260);
    checkAgainstBruteForce<128>(dir, 101, 12, 300);
}

TEST_F(GraphTest, PolyAIsItsOwnSuccessorAndPredecessor) {
    const Graph graph = load(5, {"AAAAAAAA"});
    const Node polyA = nodeOf("AAAAA");
    // The self-loop is reported once per direction, the outgoing copy first, so one stored k-mer
    // gives two edges. One in and one out also makes the node non-branching.
    const Graph::Vector<Edge> edges = graph.getEdges(polyA, DIRECTION_BOTH);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].direction, DIRECTION_OUT);
    EXPECT_EQ(edges[0].nt, NT_A);
    EXPECT_EQ(edges[1].direction, DIRECTION_IN);
    for (const Edge& edge : edges) {
        EXPECT_TRUE(edge.to.sameAs(polyA));
    }
    EXPECT_EQ(graph.outdegree(polyA), 1u);
    EXPECT_EQ(graph.indegree(polyA), 1u);
    EXPECT_FALSE(graph.isBranching(polyA));
}

TEST_F(GraphTest, APalindromeComesBackOnTheReverseStrand) {
    // ACGT is its own reverse complement (value 30).
    const Graph graph = load(4, {"GACGT"});
    // Neither reading of ACGT is smaller than the other, and the tie goes to the reverse strand.
    // In letters the choice is invisible, because both strands spell ACGT.
    const Graph::Vector<Node> next = graph.getNodes(nodeOf("GACG"), DIRECTION_OUT);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(*next[0].kmer.get<LargeInt<1>>(), LargeInt<1>(30));
    EXPECT_EQ(next[0].strand, STRAND_REV);
    EXPECT_EQ(graph.toString(next[0]), "ACGT");
}

TEST_F(GraphTest, ANeighbourOnBothSidesIsListedTwice) {
    // CAC follows ACA and also precedes it.
    const Graph graph = load(3, {"ACACA"});
    const Node aca = nodeOf("ACA");
    // The two directions are joined without removing duplicates, so CAC appears once as successor
    // and once as predecessor, and the degree counts it twice.
    EXPECT_EQ(texts(graph, graph.getNodes(aca, DIRECTION_BOTH)), (std::vector<std::string>{"CAC", "CAC"}));
    EXPECT_EQ(graph.degree(aca, DIRECTION_BOTH), 2u);
}

TEST_F(GraphTest, DirectionsStrandsAndSingleNeighbours) {
    const Graph graph = load(5, {"CCGATTACGG", "TTACA"});
    const Node node = nodeOf("GATTA");  // successors TTACG and TTACA

    EXPECT_TRUE(graph.getNodes(node, static_cast<Direction>(0)).empty());
    // With no direction there is no lookup, so the flag keeps the value it had before the call and
    // the returned node holds the value 0.
    bool untouched = true;
    const Node none = graph.getNode(node, static_cast<Direction>(0), NT_A, untouched);
    EXPECT_TRUE(untouched);
    EXPECT_EQ(none.kmer, IntegerTemplate(0));

    EXPECT_EQ(texts(graph, graph.getNodes(node, DIRECTION_OUT)), (std::vector<std::string>{"ATTAC"}));
    const Node attac = nodeOf("ATTAC");
    // ATTAC is the fork of this graph: appending A gives TTACA and appending G gives TTACG, listed
    // in that order.
    EXPECT_EQ(texts(graph, graph.getNodes(attac, DIRECTION_OUT)), (std::vector<std::string>{"TTACA", "TTACG"}));
    EXPECT_EQ(texts(graph, graph.getNodes(attac, DIRECTION_IN)), (std::vector<std::string>{"GATTA"}));

    // Strand 3 (or anything but 1) walks the reverse complement.
    Node all = attac;
    all.strand = STRAND_ALL;
    EXPECT_EQ(texts(graph, graph.getNodes(all, DIRECTION_OUT)),
              texts(graph, graph.getNodes(graph.reverse(attac), DIRECTION_OUT)));
    // Membership depends on the canonical value, so both strands of a node get the same answer.
    EXPECT_EQ(graph.contains(attac), graph.contains(graph.reverse(attac)));

    // Incoming edges all carry the node's last letter.
    const Graph::Vector<Edge> in = graph.getEdges(graph.reverse(attac), DIRECTION_IN);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].nt, NT_T);
    EXPECT_EQ(in[1].nt, NT_T);

    bool exists = false;
    EXPECT_EQ(graph.toString(graph.getNode(attac, DIRECTION_OUT, NT_G, exists)), "TTACG");
    EXPECT_TRUE(exists);
    // Appending C would give TTACC, which is not in the graph, so only the flag matters here and
    // the returned node is ignored.
    graph.getNode(attac, DIRECTION_OUT, NT_C, exists);
    EXPECT_FALSE(exists);
    // Both directions: the successor by A is found, the predecessor by A is
    // not, and the last lookup decides `exists`.
    const Node both = graph.getNode(attac, DIRECTION_BOTH, NT_A, exists);
    EXPECT_EQ(graph.toString(both), "TTACA");
    EXPECT_FALSE(exists);
    EXPECT_EQ(texts(graph, graph.predecessors<Node>(attac)), (std::vector<std::string>{"GATTA"}));
}

// With an even k a neighbour may be its own reverse complement: it is one
// neighbour, and a node beside it branches or not as the brute force says.
// The load checks every stored branching record with the same rule, so a
// rule that got palindromes wrong would refuse these files.
TEST_F(GraphTest, PalindromicNeighboursAtEvenK) {
    const std::string half = randomSequence(300, 61);
    struct Case {
        std::size_t k;
        std::vector<std::string> sequences;
    };
    const Case cases[] = {
        {4, {"CTACGT", "CTACGA"}},
        {6, {"TTGAATTCAA", "CGAATTCG", "GGAATTCC"}},
        {20, {half + reverseComplementText(half)}},
    };
    for (const Case& c : cases) {
        const auto solid = SolidSet<32>::fromSequences(c.k, c.sequences);
        const std::string name = dir.file("palindromes" + std::to_string(c.k));
        writeGraphFile<32>(name, solid);
        const Graph graph(name);
        std::size_t palindromic = 0;
        std::vector<Node> nodes;
        std::vector<bool> expected;
        for (const auto& count : solid.counts()) {
            for (const auto& neighbor : solid.neighbors(count.value, true, true, true)) {
                palindromic += neighbor.value == revcomp(neighbor.value, c.k) ? 1 : 0;
            }
            for (const bool forward : {true, false}) {
                nodes.emplace_back(IntegerTemplate(count.value), forward ? STRAND_FWD : STRAND_REV);
                expected.push_back(solid.neighbors(count.value, forward, true, false).size() != 1 ||
                                   solid.neighbors(count.value, forward, false, true).size() != 1);
            }
        }
        ASSERT_GT(palindromic, 0u) << "k " << c.k;
        std::unique_ptr<bool[]> together(new bool[nodes.size()]);
        graph.isBranching(nodes.data(), nodes.size(), together.get());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(graph.isBranching(nodes[i]), expected[i]) << "k " << c.k << ": " << graph.toString(nodes[i]);
            EXPECT_EQ(together[i], expected[i]) << "k " << c.k << ": " << graph.toString(nodes[i]);
        }
    }
}

TEST_F(GraphTest, DegreesAndNodeClasses) {
    const Graph graph = load(5, {"CCGATTACGG", "TTACA"});
    struct Case {
        const char* kmer;
        std::uint64_t out, in;
        bool branching;
    };
    const Case cases[] = {
        {"CCGAT", 1, 0, true},   // start: no predecessor
        {"CGATT", 1, 1, false},  // inside the path
        {"ATTAC", 2, 1, true},   // fork
        {"TTACA", 0, 1, true},   // dead end
        {"CATGC", 0, 0, true},   // absent, nothing around it
    };
    for (const Case& c : cases) {
        const Node node = nodeOf(c.kmer);
        EXPECT_EQ(graph.outdegree(node), c.out) << c.kmer;
        EXPECT_EQ(graph.indegree(node), c.in) << c.kmer;
        EXPECT_EQ(graph.degree(node, DIRECTION_BOTH), c.out + c.in) << c.kmer;
        EXPECT_EQ(graph.isBranching(node), c.branching) << c.kmer;
    }
    // Asked together, on either strand, each node answers as alone.
    std::vector<Node> nodes;
    for (const Case& c : cases) {
        nodes.push_back(nodeOf(c.kmer));
        nodes.push_back(graph.reverse(nodeOf(c.kmer)));
    }
    std::unique_ptr<bool[]> branching(new bool[nodes.size()]);
    graph.isBranching(nodes.data(), nodes.size(), branching.get());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(branching[i], cases[i / 2].branching) << cases[i / 2].kmer << (i % 2 ? " reversed" : "");
    }
    const Graph::Vector<Edge> fork = graph.getEdges(nodeOf("ATTAC"), DIRECTION_OUT);
    EXPECT_FALSE(graph.isSimple(fork[0]));
    const Graph::Vector<Edge> inside = graph.getEdges(nodeOf("CGATT"), DIRECTION_OUT);
    EXPECT_TRUE(graph.isSimple(inside[0]));

    // No edge test and no removal: every pair answers false, and a removed
    // graph still answers as before.
    EXPECT_FALSE(graph.isEdge(nodeOf("CGATT"), nodeOf("GATTA")));
    EXPECT_FALSE(graph.isEdge(nodeOf("CGATT"), nodeOf("CGATT")));
    Graph copy(graph);
    copy.remove();
    EXPECT_TRUE(copy.contains(nodeOf("CGATT")));
    EXPECT_EQ(copy.getNodes().size(), graph.getNodes().size());
}

TEST_F(GraphTest, NodeValuesListBothStrands) {
    // The canonical value AATCT is followed by ATCTC; its reverse complement
    // AGATT by GATTC and GATTG.
    const Graph graph = load(5, {"AGATTC", "AGATTG", "AATCTC"});
    // AGATT reads AATCT in reverse, and AATCT is the smaller value, so it is what gets stored and
    // what counts as the forward strand.
    const IntegerTemplate value = nodeOf("AGATT").kmer;
    EXPECT_EQ(texts(graph, graph.getNodeValues(value)), (std::vector<std::string>{"ATCTC", "GATTC", "GATTG"}));
    const Graph::Vector<Edge> edges = graph.getEdgeValues(value);
    ASSERT_EQ(edges.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(edges[i].direction, DIRECTION_OUT);
        // Only the first edge leaves the forward reading AATCT; the two towards GATTC and GATTG
        // start from the reverse reading AGATT.
        EXPECT_EQ(edges[i].from.strand, i < 1 ? STRAND_FWD : STRAND_REV);
    }
}

}  // namespace
}  // namespace tyko::test
