// Nodes of the de Bruijn graph and the codes that go with them.
//
// The graph stores canonical k-mer values only, so a node is the canonical
// value together with the strand on which a walk reads it: STRAND_FWD reads
// the value as stored, STRAND_REV its reverse complement. Nodes are plain
// values; building a default one needs the process-wide integer precision
// (set by loading a graph), otherwise it throws "Integer not initialized".
#pragma once

#include <cstdint>

#include "tyko/kmer/Model.hpp"
#include "tyko/tools/math/IntegerTemplate.hpp"

namespace tyko::core::debruijn::impl {

using kmer::Nucleotide;
using kmer::NT_A;
using kmer::NT_C;
using kmer::NT_G;
using kmer::NT_N;
using kmer::NT_T;

enum Strand : std::int32_t { STRAND_FWD = 1, STRAND_REV = 2, STRAND_ALL = 3 };

// A bit mask: bit 0 for successors, bit 1 for predecessors.
enum Direction : std::int32_t { DIRECTION_OUT = 1, DIRECTION_IN = 2, DIRECTION_BOTH = 3 };

struct Node {
    using Value = tools::math::IntegerTemplate;

    Node() : kmer(0), strand(STRAND_FWD), abundance(0) {}
    Node(const Value& kmer, Strand strand, std::uint16_t abundance = 0)
        : kmer(kmer), strand(strand), abundance(abundance) {}

    // Leaves the abundance as it is.
    void set(const Value& value, Strand s) {
        kmer = value;
        strand = s;
    }

    // Same k-mer value read on the same strand.
    bool sameAs(const Node& other) const { return kmer == other.kmer && strand == other.strand; }

    Value kmer;
    Strand strand;
    std::uint16_t abundance;
};

// A node the graph stores as branching. In an ordered set branching nodes
// are ordered by k-mer value alone, whatever their strand.
struct BranchingNode : Node {
    using Node::Node;
    BranchingNode() = default;
    explicit BranchingNode(const Node& node) : Node(node) {}

    bool operator<(const BranchingNode& other) const { return kmer < other.kmer; }
};

}  // namespace tyko::core::debruijn::impl
