/*
 * Runs two depth-first walks over outgoing edges, each leaving its end nodes in the shared list
 * nodes. find_all_at_depth and find_B clear that list before they recurse, so a caller must finish
 * with one result before starting the next walk. The limit is tested at each level and before each
 * sibling, so a full list ends the whole recursion.
 */
#include "DBGWalker.hpp"

#include <utility>

#include "LCS.hpp"

using namespace tyko::core::debruijn::impl;

DBGWalker::DBGWalker(Graph& g, size_t limit) : limit_(limit) { graph = g; }

DBGWalker::DBGWalker(const char* uri) : graph(std::string(uri)), limit_(unlimited) {}

void DBGWalker::find_all_at_depth(const Node& node, int depth) {
    nodes.clear();
    recursive_find_all_at_depth(node, depth);
}

void DBGWalker::recursive_find_all_at_depth(const Node& node, int depth) {
    if (depth < 0 || full()) {
        return;
    }
    if (depth == 0) {
        nodes.push_back(node);
        return;
    }
    const auto successors = graph.getNodes(node, DIRECTION_OUT);
    for (size_t i = 0; i < successors.size() && !full(); ++i) {
        recursive_find_all_at_depth(successors[i], depth - 1);
    }
}

void DBGWalker::find_B(const Node& a, const Node& u, int tolerance, LCS& lcs) {
    const Node ru = graph.reverse(u);
    const Node ra = graph.reverse(a);
    const size_t k = graph.getKmerSize();
    const std::string ref = graph.toString(ra);
    // The k-mer at position i of this 2k-letter text is where a walk from u' to a' stands after i
    // steps. With k = 27 and tolerance = 8, target is positions 9 to 35, compared at depth 9.
    const std::string path = graph.toString(ru) + ref;
    // A start below 0 widens to a huge unsigned position and is refused by
    // substr, like a start beyond the text.
    const std::string target = path.substr(static_cast<size_t>(static_cast<long>(tolerance) + 1), k);
    nodes.clear();
    recursive_find_B(ru, tolerance, static_cast<int>(k), 0, target, lcs, ref);
}

void DBGWalker::recursive_find_B(const Node& node, int tolerance, int remaining, int depth,
                                 const std::string& target, LCS& lcs, const std::string& ref) {
    if (remaining < 0 || full()) {
        return;
    }
    if (remaining == 0) {
        if (lcs.size_lcs(ref, graph.toString(node)) <= lcs.maxLcs) {
            nodes.push_back(node);
        }
        return;
    }
    // The end test above comes first, so a tolerance of k - 1 or more prunes nothing here. With -1
    // the target is u' itself and the list stays empty.
    if (depth == tolerance + 1 && graph.toString(node) == target) {
        return;  // this branch walks back along the path towards a'
    }
    const auto successors = graph.getNodes(node, DIRECTION_OUT);
    for (size_t i = 0; i < successors.size() && !full(); ++i) {
        recursive_find_B(successors[i], tolerance, remaining - 1, depth + 1, target, lcs, ref);
    }
}

void moveLargestLast(std::vector<DBGWalker>& walkers) {
    if (walkers.empty()) {
        return;
    }
    size_t largest = 0;
    for (size_t j = 1; j < walkers.size(); ++j) {
        if (walkers[j].nodes.size() > walkers[largest].nodes.size()) {
            largest = j;
        }
    }
    // Sizes 9, 2, 4 become 4, 2, 9: the other walkers are not sorted.
    std::swap(walkers[largest], walkers.back());
}
