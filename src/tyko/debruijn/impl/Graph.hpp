// Graph: the value through which a de Bruijn graph is opened and walked.
//
// A graph is loaded from its graph file (Graph(name) opens name.h5, or the
// bare name when no such file exists) and then answers membership, neighbour,
// edge, degree, branching, iteration, text-form and simple-path queries on
// either strand:
//
//     Graph graph("sample");                  // sample.h5
//     Graph::Iterator<BranchingNode> it = graph.getBranchingNodes();
//     for (it.first(); !it.isDone(); it.next()) {
//         Graph::Vector<Node> next = graph.getNodes(it.item(), DIRECTION_OUT);
//     }
//
// The k-mer width is known only from the file, so the k-mer-dependent content
// lives in a tagged union over the four spans (GraphData.hpp) and every query
// dispatches on it. Loading sets the process-wide integer precision to
// k / 32 + 1; nodes made under another precision are refused by the queries.
// Copies share the storage and every collection, filter and set. Queries
// only read, so any number of threads may query one graph at once; building,
// assigning or destroying it must not overlap with its use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tyko/debruijn/impl/Edge.hpp"
#include "tyko/debruijn/impl/GraphIterator.hpp"
#include "tyko/debruijn/impl/GraphVector.hpp"
#include "tyko/debruijn/impl/Node.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/misc/Data.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"

namespace tyko::core::tools::storage::impl {
class Storage;
class Group;
}  // namespace tyko::core::tools::storage::impl
namespace tyko::core::tools::misc::impl {
class OptionsParser;
}
namespace tyko::core::bank {
class IBank;
}

namespace tyko::core::debruijn::impl {

struct GraphDataUnion;

// Results of one step along a simple path.
enum SimplePathStep : std::int32_t {
    PATH_CONTINUES = 1,  // one edge onward, and its target has fewer than 2 edges back
    PATH_DEAD_END = 0,   // no edge onward
    PATH_FORK_OUT = -1,  // two or more edges onward
    PATH_FORK_IN = -2,   // one edge onward, but its target has 2 or more edges back
};

class Graph {
public:
    template <typename T, std::size_t N = 8>
    using Vector = GraphVector<T, N>;
    template <typename T>
    using Iterator = GraphIterator<T>;

    // No k-mer size, no model, no storage: meant to be assigned a loaded
    // graph. Leaves the integer precision alone.
    Graph();
    // A graph that only has the model of size k (text forms, node building).
    // Sets the integer precision; refuses k = 0 and k of 128 or more.
    explicit Graph(std::size_t kmerSize);
    // Whether a load reads the graph's info (the "properties" text of
    // "metadata"). Only a reader that uses the info should read it: HDF5
    // can crash on a damaged global heap, where that text is kept.
    enum class Info { READ, SKIPPED };
    // Loads the graph file `name`.h5, or `name` itself when there is no such
    // file; throws an Exception "cannot load graph <name>: ..." naming the
    // fault for a missing or foreign file or one whose content is incomplete
    // or inconsistent: every branching record must be a branching node of
    // the graph and, with the info read, the counts and the filter size it
    // records must be those of the file.
    explicit Graph(const std::string& name, Info info = Info::READ);

    // Graph construction (GraphBuild.cpp): builds the graph file of a bank
    // of reads, name.h5, and returns the graph loaded from it. The options
    // are those of getOptionsParser(); the file appears only once complete.
    //
    // The option table; withInput adds the mandatory "-in".
    static system::LocalCounted<tools::misc::impl::OptionsParser> getOptionsParser(bool withInput);
    // Builds from the option text (printf-style), whose "-in" names the
    // reads; unknown words are reported on standard error. The text is cut
    // at spaces: hand a command line to the parser itself rather than
    // formatting file names into it.
    static Graph create(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // The same on the caller's bank; the text holds no "-in".
    static Graph create(bank::IBank* bank, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Builds from parsed options, the reads named by "-in".
    explicit Graph(tools::misc::IProperties& params);
    // Builds from the caller's bank (held during the build only).
    Graph(bank::IBank* bank, tools::misc::IProperties& params);

    // A copy takes the source's name and starts its own info; an assignment
    // keeps the target's name and info.
    Graph(const Graph& other);
    Graph& operator=(const Graph& other);
    ~Graph();

    std::size_t getKmerSize() const { return kmerSize_; }
    const std::string& getName() const { return name_; }
    tools::misc::IProperties& getInfo() { return info_; }
    const tools::misc::IProperties& getInfo() const { return info_; }
    // The storage the graph reads from, or null.
    tools::storage::impl::Storage* getStorage() const { return storage_.get(); }
    // The storage's root group for the empty name, else the root's child
    // group of that name (made on first use). Throws without a storage.
    tools::storage::impl::Group& getStorage(const std::string& groupName) const;

    // Nodes and edges.
    Node reverse(const Node& node) const;
    Edge reverse(const Edge& edge) const;
    // The node of the k-mer at byte `offset` of the data (nucleotide
    // 4 x offset when packed); throws when it does not lie inside the data.
    Node buildNode(const tools::misc::Data& data, std::size_t offset) const;

    // Iteration over the stored solid and branching nodes (STRAND_FWD, with
    // their stored abundance).
    Iterator<Node> getNodes() const;
    Iterator<BranchingNode> getBranchingNodes() const;

    // Text forms.
    std::string toString(const Node& node) const;
    std::string toString(const Edge& edge) const;
    std::string toString(const BranchingEdge& edge) const;
    // Mode 0 shows the stored value in hexadecimal, 1 and 2 the letters;
    // any other mode gives "".
    std::string debugString(const Node& node, Strand strand, int mode) const;
    std::string debugString(const Edge& edge, Strand strand, int mode) const;

    // Membership and neighbours: outgoing A, C, T, G, then incoming A, C, T,
    // G, each only when present, in canonical form with abundance 0.
    bool contains(const Node& node) const;
    Vector<Node> getNodes(const Node& node, Direction dir) const;
    Vector<Edge> getEdges(const Node& node, Direction dir) const;
    Node getNode(const Node& node, Direction dir, Nucleotide nt, bool& exists) const;
    template <typename T>
    Vector<T> predecessors(const Node& node) const;

    // Degrees and node classes.
    std::uint64_t degree(const Node& node, Direction dir) const;
    std::uint64_t outdegree(const Node& node) const { return degree(node, DIRECTION_OUT); }
    std::uint64_t indegree(const Node& node) const { return degree(node, DIRECTION_IN); }
    // True unless the node has exactly one successor and one predecessor.
    bool isBranching(const Node& node) const;
    // branching[i] = isBranching(nodes[i]) for the n nodes, whose look-ups
    // overlap: much faster than one call per node on a large graph.
    void isBranching(const Node* nodes, std::size_t n, bool* branching) const;
    bool isSimple(const Edge& edge) const;
    // Successors of the value on STRAND_FWD, then on STRAND_REV.
    Vector<Node> getNodeValues(const Node::Value& kmer) const;
    Vector<Edge> getEdgeValues(const Node::Value& kmer) const;
    // Kept for callers of the interface: isEdge answers false for every
    // pair and remove does nothing.
    bool isEdge(const Node& a, const Node& b) const;
    void remove();

    // Branching neighbours: the nodes at the ends of the simple paths that
    // leave a node along each of its edges.
    Vector<BranchingNode> getBranchingNodeNeighbors(const Node& node, Direction dir) const;
    Vector<BranchingEdge> getBranchingEdgeNeighbors(const Node& node, Direction dir) const;
    Vector<BranchingNode> getBranchingNodeValues(const Node::Value& kmer) const;
    Vector<BranchingEdge> getBranchingEdgeValues(const Node::Value& kmer) const;
    // The branching neighbours of a range of branching nodes, on several
    // threads from 8 nodes up; a value reached twice keeps its first strand.
    template <typename T>
    std::set<T> neighbors(typename std::set<T>::const_iterator begin, typename std::set<T>::const_iterator end) const;
    // The sizes of the shares that neighbors() hands to its threads for a
    // range of nbNodes nodes: none below 8 (it then runs on the calling
    // thread), else shares of nbNodes / 8 nodes and one of what remains.
    static std::vector<std::size_t> neighborsChunks(std::size_t nbNodes);

    // Simple paths.
    int simplePathAvance(const Node& node, Direction dir, Edge& edge) const;
    int simplePathAvance(const Node& node, Direction dir) const;
    int simplePathAvance(const Node& node, Direction dir, Nucleotide& nt) const;
    // Lazy walks from a node; on a cycle of simple nodes they never end.
    Iterator<Edge> getSimpleEdgeIterator(const Node& node, Direction dir) const;
    Iterator<Node> getSimpleNodeIterator(const Node& node, Direction dir) const;

private:
    // Sets the integer precision to k / 32 + 1 and puts an empty record of
    // the matching span into the union; a precision above 4 throws.
    void setVariant(std::size_t kmerSize);
    // Sets the model of the current span and, with the storage, its
    // collections, filter and critical false positives. A filter the record
    // already holds (the one a build made) is kept rather than read again,
    // once checked to be the stored one. `nbCores` threads (0: one per
    // core) sort the critical false positives.
    void configure(tools::storage::impl::Storage* storage, tools::misc::IProperties* recorded = nullptr,
                   std::uint64_t nbCores = 1);
    void setStorage(tools::storage::impl::Storage* storage);
    // Checks that the file is a complete graph file and reads its k and,
    // when asked, its info.
    void readMetadata(const std::string& fileName, Info info);
    // Graph construction: the build sequence on the bank (GraphBuild.cpp).
    friend struct build_visitor;
    void build(bank::IBank* bank, tools::misc::IProperties& params);

    // The walk of a branching neighbour query along one edge.
    template <typename Result>
    Vector<Result> branchingNeighbors(const Node& node, Direction dir) const;
    template <typename Result>
    Vector<Result> branchingValues(const Node::Value& kmer) const;

    std::int32_t storageMode_ = 1;
    system::LocalCounted<tools::storage::impl::Storage> storage_;
    std::string name_;
    std::uint64_t kmerSize_ = 0;
    tools::misc::impl::Properties info_{"graph"};
    // Declared last: released first, before the storage whose file its
    // collections read.
    std::unique_ptr<GraphDataUnion> data_;
};

template <>
Graph::Vector<Node> Graph::predecessors<Node>(const Node& node) const;

template <>
std::set<BranchingNode> Graph::neighbors<BranchingNode>(std::set<BranchingNode>::const_iterator begin,
                                                        std::set<BranchingNode>::const_iterator end) const;

}  // namespace tyko::core::debruijn::impl
