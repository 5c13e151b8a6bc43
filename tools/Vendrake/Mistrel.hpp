// The inversion finder's application object: it holds the loaded graph and
// runs the search for the path pattern that an inversion leaves in it.
//
// For an inversion, four nodes a, u, v, b are joined by four paths of k
// successor steps: a -> u, a -> v', u' -> b and v -> b (x' is x read on the
// other strand). A confirmed pattern is met many times (from both strands,
// from each node of the pattern, along every path the walks enumerate); its
// record line is written once, the first time it is met.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "SearchProfile.hpp"
#include "tyko/debruijn/impl/Graph.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/misc/impl/Tool.hpp"

class LCS;

class Mistrel : public tyko::core::tools::misc::impl::Tool {
public:
    using Graph = tyko::core::debruijn::impl::Graph;
    using Node = tyko::core::debruijn::impl::Node;

    // Loads the graph stored under `graphUri` (loader errors propagate).
    Mistrel(const char* graphUri, int tolerance);

    void execute() override {}

    // A record that could not be written; `error` is the errno of the write.
    class WriteFailure : public tyko::core::system::Exception {
    public:
        explicit WriteFailure(int error);
        int error;
    };

    // Visits every branching node on both strands and writes each inversion
    // found to `out`, once. Progress and totals (the number of records
    // written) go to standard output, or to standard error when `out` writes
    // where standard output writes. Throws WriteFailure when writing a
    // record fails.
    void find_ALL_occurrences_of_inversion_pattern(LCS& lcs, FILE* out, const int& LCT);

    // Later searches add their stage times to `profile` (nullptr: none).
    void setProfile(SearchProfile* profile) { profile_ = profile; }

    // True when k successor steps from v spell the text of b.
    bool checkPath(Node v, Node b);

    // Writes the record of the pattern when this occurrence is its canonical
    // one and the record was not written since the search began; adds 1 to
    // count and returns true when it writes.
    bool print_canonical(const Node& a, const Node& u, const Node& v, const Node& b, int& count, FILE* out);

    // True when the first tolerance + 1 letters of a and b differ.
    bool check_tolerance(const Node& a, const Node& b, int tolerance);

    // True when a differs from b', and u from v', in more than 10 positions.
    bool conserve_inversion(const Node& a, const Node& u, const Node& v, const Node& b);

    uint64_t kmerSize;
    Graph graph;
    int32_t tolerance;

private:
    void strandPass(const Node& a, LCS& lcs, FILE* out, const int& LCT, int& found);

    // The record lines written since the search began.
    std::unordered_set<std::string> written_;
    SearchProfile* profile_ = nullptr;
};
