// Shared fixture of the graph tests: a private directory, the integer
// precision restored afterwards, and graphs written from sequences by the
// brute-force writer and loaded back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/GraphFileWriter.hpp"
#include "support/PrecisionGuard.hpp"
#include "support/TempDir.hpp"
#include "tyko/debruijn/impl/Graph.hpp"

namespace tyko::test {

using core::debruijn::impl::BranchingEdge;
using core::debruijn::impl::BranchingNode;
using core::debruijn::impl::Direction;
using core::debruijn::impl::Edge;
using core::debruijn::impl::Graph;
using core::debruijn::impl::Node;
using core::debruijn::impl::Nucleotide;
using core::debruijn::impl::Strand;
using core::debruijn::impl::DIRECTION_BOTH;
using core::debruijn::impl::DIRECTION_IN;
using core::debruijn::impl::DIRECTION_OUT;
using core::debruijn::impl::STRAND_ALL;
using core::debruijn::impl::STRAND_FWD;
using core::debruijn::impl::STRAND_REV;
using core::tools::math::IntegerTemplate;
using core::tools::math::LargeInt;

class GraphTest : public ::testing::Test {
protected:
    // Writes the graph of the sequences and loads it.
    Graph load(std::size_t k, const std::vector<std::string>& sequences, const std::string& name = "g") {
        writeGraphFile(dir.file(name), k, sequences);
        return Graph(dir.file(name));
    }

    // The node of a k-mer text read as written (canonical value, strand).
    static Node nodeOf(const std::string& text) {
        const std::size_t k = text.size();
        LargeInt<1> forward(0);
        for (const char c : text) {
            forward = (forward << 2) + LargeInt<1>(static_cast<std::uint64_t>((c >> 1) & 3));
        }
        const LargeInt<1> reverse = revcomp(forward, k);
        return forward < reverse ? Node(IntegerTemplate(forward), STRAND_FWD) : Node(IntegerTemplate(reverse), STRAND_REV);
    }

    // The texts of a result vector, in order.
    template <typename Vector>
    std::vector<std::string> texts(const Graph& graph, const Vector& nodes) {
        std::vector<std::string> result;
        for (const auto& node : nodes) {
            result.push_back(graph.toString(node));
        }
        return result;
    }

    PrecisionGuard precision;
    TempDir dir;
};

}  // namespace tyko::test
