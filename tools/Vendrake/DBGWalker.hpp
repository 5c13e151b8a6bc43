// Depth-first enumeration of the nodes that lie a fixed number of successor
// steps away from a start node, one entry per path.
//
// The inversion search bounds its work by a complexity threshold on the
// sizes of these lists; a walker can be given a limit so that it stops as
// soon as its list is large enough to fail that threshold, instead of
// enumerating every path of a repeated region first.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "tyko/debruijn/impl/Graph.hpp"

class LCS;

class DBGWalker {
public:
    using Graph = tyko::core::debruijn::impl::Graph;
    using Node = tyko::core::debruijn::impl::Node;

    static constexpr size_t unlimited = std::numeric_limits<size_t>::max();

    explicit DBGWalker(Graph& graph, size_t limit = unlimited);
    explicit DBGWalker(const char* uri);

    // Every node reached from `node` by exactly `depth` successor steps.
    void find_all_at_depth(const Node& node, int depth);
    void recursive_find_all_at_depth(const Node& node, int depth);

    // Every node b reached from u' by k successor steps whose text has a
    // common subsequence of at most lcs.maxLcs letters with the text of a',
    // leaving out paths that retrace the way back towards a' at depth
    // tolerance + 1. Throws std::out_of_range unless -1 <= tolerance <= 2k-1.
    void find_B(const Node& a, const Node& u, int tolerance, LCS& lcs);
    void recursive_find_B(const Node& node, int tolerance, int remaining, int depth,
                          const std::string& target, LCS& lcs, const std::string& ref);

    // True when the walk stopped because its list reached the limit.
    bool full() const { return nodes.size() >= limit_; }

    Graph graph;
    std::vector<Node> nodes;

private:
    size_t limit_;
};

// Exchanges the walker with the most entries (the first of equals) with the
// last one, so that the largest list stands last.
void moveLargestLast(std::vector<DBGWalker>& walkers);
