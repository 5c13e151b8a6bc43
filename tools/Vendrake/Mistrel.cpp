/*
 * Searches a de Bruijn graph for inversions: four nodes where a leads to u and to v', and u' and v
 * both lead to b, each by k steps, a prime marking the reverse strand. The search tries every
 * branching node on both strands, collects candidates with depth-limited walks, drops those from
 * regions too complex or with branches too similar, confirms the last path and writes one text
 * line per pattern. The set of lines already written lasts for one search and keeps a pattern from
 * being written twice.
 */
#include "Mistrel.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "DBGWalker.hpp"
#include "LCS.hpp"
#include "OutputFile.hpp"
#include "SequenceMeasures.hpp"
#include "tyko/system/Exception.hpp"

using namespace tyko::core::debruijn::impl;

namespace {

// The complexity threshold, widened with its sign and compared unsigned, as
// the filters do: a negative threshold never filters anything.
uint64_t complexityBound(const int& LCT) {
    // For example -1 becomes 2^64 - 1, which no 64-bit product can exceed.
    return static_cast<uint64_t>(static_cast<int64_t>(LCT));
}

// A walker holding more entries than the threshold makes every product with
// a non-empty list exceed it, so the walk can stop there without changing
// what the search writes.
size_t walkerLimit(const int& LCT) {
    // With a threshold of 100 the walk stops at 101 entries, and 101 times 1 is already too many.
    // For a negative threshold, adding one would wrap to 0 and stop every walk at once, so it maps
    // to unlimited.
    const uint64_t bound = complexityBound(LCT);
    return bound >= DBGWalker::unlimited - 1 ? DBGWalker::unlimited : static_cast<size_t>(bound + 1);
}

// Positions missing from `second` count as differences, but its extra letters don't: ACGT against
// AC gives 2, AC against ACGT gives 0.
size_t hammingDistance(const std::string& first, const std::string& second) {
    size_t distance = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        if (i >= second.size() || first[i] != second[i]) {
            ++distance;
        }
    }
    return distance;
}

}  // namespace

Mistrel::WriteFailure::WriteFailure(int errorNumber)
    : Exception("cannot write a record (%s)", strerror(errorNumber)), error(errorNumber) {}

Mistrel::Mistrel(const char* graphUri, int tol) : Tool("mistrel"), kmerSize(27), graph(), tolerance(0) {
    // The search does not use the graph's info.
    graph = Graph(std::string(graphUri), Graph::Info::SKIPPED);
    tolerance = tol;
    // k is that of the loaded graph, so this must follow the assignment of `graph`; the 27 above
    // holds only until here.
    kmerSize = graph.getKmerSize();
}

void Mistrel::find_ALL_occurrences_of_inversion_pattern(LCS& lcs, FILE* out, const int& LCT) {
    // Progress lines carry no line end; sharing a file or pipe with the
    // records would splice them into the first record.
    std::ostream& progress = sharesStandardOutput(out) ? std::cerr : std::cout;

    init_int2char();
    // Without this, a second search would leave out the records that the first one wrote, even to
    // another file.
    written_.clear();
    uint64_t treated = 0;
    int found = 0;

    auto it = graph.getBranchingNodes();
    for (it.first(); !it.isDone(); it.next()) {
        Node a = it.item();
        if (treated % 1000 == 0) {
            progress << "\r" << treated << " branching nodes treated";
        }
        ++treated;
        // A pass follows outgoing edges only. The edges that enter a are those that leave a', so
        // the second pass covers them.
        for (int pass = 0; pass < 2; ++pass) {
            strandPass(a, lcs, out, LCT, found);
            a = graph.reverse(a);
        }
    }
    progress << "\r" << treated << " branching nodes treated" << std::endl;
    progress << found << " inversions were found" << std::endl;
}

void Mistrel::strandPass(const Node& a, LCS& lcs, FILE* out, const int& LCT, int& found) {
    // The stage of the profile, if one is attached.
    auto stage = [this](SearchProfile::Stage SearchProfile::*member) {
        return profile_ == nullptr ? nullptr : &(profile_->*member);
    };
    const uint64_t bound = complexityBound(LCT);
    const size_t limit = walkerLimit(LCT);
    std::vector<DBGWalker> walkers;
    {
        StageClock clock(stage(&SearchProfile::walk));
        // An inversion needs two different branches. This also ensures at least two walkers, on
        // which the indexing from n - 1 below relies.
        if (graph.outdegree(a) < 2) {
            return;
        }
        const auto successors = graph.getNodes(a, DIRECTION_OUT);
        // The step from a to its successor is the first of k, so k - 1 remain. After k steps the
        // text of the node holds none of the letters of a.
        const int depth = static_cast<int>(kmerSize) - 1;
        walkers.reserve(successors.size());
        for (size_t j = 0; j < successors.size(); ++j) {
            walkers.emplace_back(graph, limit);
            walkers.back().find_all_at_depth(successors[j], depth);
        }
    }
    const size_t n = walkers.size();

    // With the largest list last, lastSize times another size bounds every pair of lists, and the
    // last list is never the one that supplies u.
    moveLargestLast(walkers);
    const uint64_t lastSize = walkers[n - 1].nodes.size();

    // Lists of 3, 10 and 50 nodes give 500 to compare with the threshold. If all but the last are
    // empty the product is 0 and the loops below find nothing to do.
    uint64_t others = 0;
    for (size_t j = 0; j + 1 < n; ++j) {
        others = std::max<uint64_t>(others, walkers[j].nodes.size());
    }
    if (lastSize * others > bound) {
        return;
    }

    DBGWalker bWalker(graph, limit);
    // Taking u from list p - 1 and x from list p onwards meets each pair of branches once: for
    // three lists (0,1), (0,2) and (1,2).
    for (size_t p = 1; p < n; ++p) {
        for (const Node& u : walkers[p - 1].nodes) {
            {
                StageClock clock(stage(&SearchProfile::findB));
                bWalker.find_B(a, u, tolerance, lcs);
            }
            if (lastSize * bWalker.nodes.size() > bound) {
                continue;
            }
            const std::string textU = graph.toString(u);
            for (const Node& b : bWalker.nodes) {
                for (size_t q = p; q < n; ++q) {
                    for (const Node& x : walkers[q].nodes) {
                        bool similar;
                        {
                            StageClock clock(stage(&SearchProfile::lcs));
                            // Reaching the limit is enough to be dropped. With k = 27 and 80
                            // percent, maxLcs is 21, so a pair with 21 common letters is skipped
                            // and one with 20 goes on.
                            similar = lcs.size_lcs(textU, graph.toString(x)) >= lcs.maxLcs;
                        }
                        if (similar) {
                            continue;
                        }
                        StageClock clock(stage(&SearchProfile::path));
                        // x was reached from a, so it is v'; the path to b starts on its other
                        // strand.
                        const Node v = graph.reverse(x);
                        if (checkPath(v, b)) {
                            print_canonical(a, u, v, b, found, out);
                        }
                    }
                }
            }
        }
    }
}

// Follows the letters of b one by one from v. Each step drops the first letter and appends one, so
// after k steps the text is that of b, and success means that v leads to b in exactly k steps.
bool Mistrel::checkPath(Node v, Node b) {
    const std::string s = graph.toString(b);
    Node current = v;
    for (uint64_t i = 0; i < kmerSize; ++i) {
        const auto edges = graph.getEdges(current, DIRECTION_OUT);
        bool moved = false;
        for (size_t e = 0; e < edges.size(); ++e) {
            if (ascii(edges[e].nt) == s[i]) {
                current = edges[e].to;
                moved = true;
                break;
            }
        }
        if (!moved) {
            return false;
        }
    }
    return true;
}

bool Mistrel::print_canonical(const Node& a, const Node& u, const Node& v, const Node& b, int& count,
                              FILE* out) {
    const size_t k = kmerSize;
    const std::string textA = graph.toString(a), textU = graph.toString(u);
    const std::string textV = graph.toString(v), textB = graph.toString(b);
    const std::string textRa = graph.toString(graph.reverse(a)), textRb = graph.toString(graph.reverse(b));
    const std::string textRu = graph.toString(graph.reverse(u)), textRv = graph.toString(graph.reverse(v));

    // d is the length of the common start of a' and b: ACGTA and ACCTA give 2. Those letters would
    // occur twice in a joined text, so only k - d letters are taken from the other node.
    size_t d = 0;
    while (d < k && textRa[d] == textB[d]) {
        ++d;
    }
    if (d == k) {
        return false;  // a' = b: the pattern has no junction to cut the record at
    }

    const std::string K = textU.substr(0, k - d);
    const std::string L = textRu.substr(d);
    const std::string M = textV.substr(d);
    const std::string N = textRv.substr(0, k - d);
    std::string candidates[8] = {textA + K, L + textRa, M + textB,  textRb + N,
                                 textA + N, L + textB,  M + textRa, textRb + K};
    size_t smallest = 0;
    for (size_t i = 0; i < 8; ++i) {
        // Each text is cut before it is compared, the first one included. With k = 27 and d = 2,
        // 52 letters become 50. The strict comparison keeps the first of equal texts.
        candidates[i] = candidates[i].substr(1, candidates[i].size() - 2);
        if (candidates[i] < candidates[smallest]) {
            smallest = i;
        }
    }

    if (smallest != 0 && smallest != 4) {
        return false;  // another occurrence of the pattern writes it
    }
    // From candidate 4, u and v' exchange their roles.
    static constexpr size_t fieldsFrom[2][4] = {{0, 2, 4, 5}, {4, 5, 0, 2}};
    const size_t* fields = fieldsFrom[smallest == 4];
    // Different nodes can give the same line, so the set decides on the text. It also owns the
    // string that is printed.
    const auto [record, fresh] =
        written_.insert("au;" + candidates[fields[0]] + ";>vb;" + candidates[fields[1]] + ";>av';" +
                        candidates[fields[2]] + ";>u'b;" + candidates[fields[3]] + "\n");
    if (!fresh) {
        return false;
    }
    // The stream may buffer, so an error can surface at a later record than the one it concerns,
    // or only at the flush.
    if (fputs(record->c_str(), out) == EOF) {
        throw WriteFailure(errno);
    }
    ++count;
    return true;
}

// True when the first tol + 1 letters differ: three letters for tol = 2. For -1 both prefixes are
// empty, hence equal, and the result is false.
bool Mistrel::check_tolerance(const Node& a, const Node& b, int tol) {
    // A negative count reads as a very large unsigned one: whole texts.
    const size_t letters = static_cast<size_t>(static_cast<long>(tol) + 1);
    return graph.toString(a).substr(0, letters) != graph.toString(b).substr(0, letters);
}

// Both pairs, a with b' and u with v', must differ at more than 10 positions; exactly 10 is
// refused.
bool Mistrel::conserve_inversion(const Node& a, const Node& u, const Node& v, const Node& b) {
    if (hammingDistance(graph.toString(a), graph.toString(graph.reverse(b))) <= 10) {
        return false;
    }
    return hammingDistance(graph.toString(u), graph.toString(graph.reverse(v))) > 10;
}
