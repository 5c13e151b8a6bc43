// The degree rule of the branching nodes, on the byte of a k-mer's
// neighbours in the graph: bit i stands for the i-th neighbour that
// Kmer<span>::Model::iterateNeighbors gives, its successors at the even bits
// and its predecessors (successors of its reverse complement) at the odd
// ones. The debloom hands the build one such byte per solid k-mer, and a
// loaded graph computes it from its filter and critical false positives;
// both decide here.
//
//     if (hasBranchingDegrees(inGraph)) { ... }
#pragma once

#include <cstdint>

namespace tyko::core::debruijn::impl {

// Bits of the successors in the byte; the predecessors' are the others.
constexpr std::uint8_t SUCCESSOR_BITS = 0x55;

// Whether `bits` has exactly one bit set (without a popcount, which the
// build's plain x86-64 target makes a library call).
constexpr bool hasOneBit(unsigned bits) { return bits != 0 && (bits & (bits - 1)) == 0; }

// Anything but exactly one successor and exactly one predecessor.
inline bool hasBranchingDegrees(std::uint8_t inGraph) {
    const unsigned bits = inGraph;
    return !hasOneBit(bits & SUCCESSOR_BITS) || !hasOneBit(bits & ~SUCCESSOR_BITS & 0xFFu);
}

}  // namespace tyko::core::debruijn::impl
