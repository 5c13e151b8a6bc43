// Edges of the de Bruijn graph: two nodes that overlap by k - 1 nucleotides,
// the nucleotide that labels the step and its direction (DIRECTION_OUT to a
// successor, DIRECTION_IN to a predecessor). Plain values, like nodes.
#pragma once

#include <cstdint>

#include "tyko/debruijn/impl/Node.hpp"

namespace tyko::core::debruijn::impl {

struct Edge {
    // from and to are default nodes, so this too needs the integer precision.
    Edge() = default;

    // Leaves the two abundances as they are.
    void set(const Node::Value& fromKmer, Strand fromStrand, const Node::Value& toKmer, Strand toStrand,
             Nucleotide label, Direction dir) {
        from.set(fromKmer, fromStrand);
        to.set(toKmer, toStrand);
        nt = label;
        direction = dir;
    }

    Node from;
    Node to;
    Nucleotide nt = NT_A;
    Direction direction = DIRECTION_OUT;
};

// An edge that stands for a whole simple path: distance counts its steps.
struct BranchingEdge : Edge {
    BranchingEdge() = default;

    std::uint64_t distance = 0;
};

}  // namespace tyko::core::debruijn::impl
