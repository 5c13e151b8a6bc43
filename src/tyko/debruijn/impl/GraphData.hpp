// The k-mer-dependent content of a graph, one record per span, and the
// tagged union that holds the record of the graph's current span.
//
// GraphData<span> holds counted references to the graph's k-mer model, its
// solid and branching collections, its Bloom filter and its critical false
// positives, and carries every query whose work depends on the width of a
// k-mer value. The Graph applies a visitor to its GraphDataUnion and lands in
// the record of the current span, so each query is written once. Every
// member is defined and instantiated for the four spans in GraphData.cpp.
#pragma once

#include <boost/variant.hpp>

#include <cstddef>
#include <string>

#include "tyko/debruijn/impl/Edge.hpp"
#include "tyko/debruijn/impl/GraphVector.hpp"
#include "tyko/debruijn/impl/Node.hpp"
#include "tyko/kmer/Model.hpp"
#include "tyko/tools/collections/Collection.hpp"
#include "tyko/tools/collections/Container.hpp"
#include "tyko/tools/designpattern/ISmartIterator.hpp"
#include "tyko/tools/misc/IProperties.hpp"

namespace tyko::core::tools::collections::impl {
template <typename T>
class Bloom;
template <typename T>
class ContainerSet;
}
namespace tyko::core::tools::storage::impl {
class Storage;
}

namespace tyko::core::debruijn::impl {

template <std::size_t span>
struct GraphData {
    using Type = tools::math::LargeInt<span / 32>;
    using Model = typename kmer::impl::Kmer<span>::Model;
    using Count = typename kmer::impl::Kmer<span>::Count;
    using Records = tools::collections::Collection<Count>;
    using Bloom = tools::collections::impl::Bloom<Type>;
    using Cfp = tools::collections::impl::ContainerSet<Type>;

    GraphData() = default;
    // Copies share the pointed-to objects, each gaining one reference.
    GraphData(const GraphData& other) noexcept;
    GraphData& operator=(const GraphData& other) noexcept;
    ~GraphData();

    // Sets the model of size k and, with a storage, takes the collections of
    // a graph file from it and rebuilds the Bloom filter and the critical
    // false positives; a "bloom" of another size than the sizing rule gives
    // is refused before the filter is allocated. With `recorded` (the
    // graph's info as its build wrote it), the counts of solid k-mers,
    // critical false positives and branching nodes and the filter size it
    // records must be those of the file. With `built`, the filter that the
    // build made of these solid k-mers, that filter is taken instead of a
    // new one once it is checked to be the stored one (its size, and its
    // first bytes read back, which checks the stored chunks as a full read
    // would). The critical false positives are sorted on `nbCores` threads
    // (0: one per core); with more than one, a filter read from the file is
    // read on a thread of its own meanwhile.
    void configure(std::size_t kmerSize, tools::storage::impl::Storage* storage,
                   tools::misc::IProperties* recorded = nullptr, Bloom* built = nullptr, std::uint64_t nbCores = 1);
    // Refuses a branching collection with a record that is not a node of the
    // graph, not branching, or not above the record before it.
    void checkBranching() const;

    // In the graph: the Bloom filter accepts the value and it is not a
    // critical false positive (asked only after the filter said yes).
    bool contains(const Type& value) const;
    bool contains(const Node& node) const;

    // Neighbours of a node, outgoing A, C, T, G then incoming A, C, T, G.
    void getNodes(const Node& node, Direction dir, GraphVector<Node>& result) const;
    void getEdges(const Node& node, Direction dir, GraphVector<Edge>& result) const;
    Node getNode(const Node& node, Direction dir, Nucleotide nt, bool& exists) const;
    // The size getNodes would give, without building the nodes.
    std::size_t degree(const Node& node, Direction dir) const;
    // Anything but exactly one successor and one predecessor in the graph.
    bool isBranching(const Node& node) const;
    // branching[i] = isBranching(nodes[i]) for the n nodes, asked together.
    void isBranching(const Node* nodes, std::size_t n, bool* branching) const;

    Node buildNode(const tools::misc::Data& data, std::size_t offset) const;
    // The k letters of the node as read on its strand.
    std::string toString(const Node& node) const;

    // New iterators (count 0) over the stored solid and branching nodes;
    // each keeps its collection alive.
    tools::dp::ISmartIterator<Node>* newSolidIterator() const;
    tools::dp::ISmartIterator<BranchingNode>* newBranchingIterator() const;

    // Counted pointers, set with system::setCounted.
    Model* model = nullptr;
    Records* solid = nullptr;
    Bloom* bloom = nullptr;
    Cfp* cfp = nullptr;
    Records* branching = nullptr;

private:
    // Takes a reference on each object of `other`, or releases every one for
    // null, dropping what was held before.
    void holdSameAs(const GraphData* other);
};

extern template struct GraphData<32>;
extern template struct GraphData<64>;
extern template struct GraphData<96>;
extern template struct GraphData<128>;

// Alternative p - 1 holds the data of precision p; a new union holds an
// empty GraphData<32>.
struct GraphDataUnion {
    boost::variant<GraphData<32>, GraphData<64>, GraphData<96>, GraphData<128>> variant;
};

}  // namespace tyko::core::debruijn::impl
