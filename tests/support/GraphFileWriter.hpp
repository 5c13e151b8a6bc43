// Graph files for tests, written through the library's own storage and Bloom
// filter, with every derived content computed by brute force:
//
//     tyko::test::writeGraphFile(dir.file("g"), 21, {"ACGTTGCA...", ...});
//     Graph graph(dir.file("g"));                 // opens g.h5
//
// From the solid k-mers it writes "zev/solid", "debloom/bloom" (the cache-
// coherent filter sized by the graph's sizing rule, filled with the solid
// values), "debloom/cfp" (every canonical neighbour of a solid k-mer that the
// filter accepts and that is not solid), "graph/branching" (every solid k-mer
// without exactly one solid successor and one solid predecessor, sorted) and
// "metadata" last, with the "properties" attributes a build writes.
//
// SolidSet is also the oracle of graph queries and of graph construction:
// its neighbours are computed on k-mer texts, independently of the graph's
// bit arithmetic. Nothing here touches the process-wide integer precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tyko/kmer/Model.hpp"
#include "tyko/tools/collections/Container.hpp"

namespace tyko::test {

// The reverse complement of a text of A, C, G, T.
std::string reverseComplementText(const std::string& kmer);

template <std::size_t span>
class SolidSet {
public:
    using Type = typename core::kmer::impl::Kmer<span>::Type;
    using Count = typename core::kmer::impl::Kmer<span>::Count;

    struct Neighbor {
        Type value;       // canonical
        bool forward;     // STRAND_FWD: strictly below its reverse complement
        int nt;           // edge label, as the graph's edges carry it
        bool outgoing;
    };

    // Solid k-mers given directly (canonical values; duplicates merged).
    SolidSet(std::size_t k, std::vector<Count> solid);
    // The canonical k-mers of the sequences seen at least minAbundance times
    // (abundances saturate at 65535). Letters other than A, C, G, T (either
    // case) cut a sequence; stretches shorter than k give nothing.
    static SolidSet fromSequences(std::size_t k, const std::vector<std::string>& sequences,
                                  unsigned minAbundance = 1);

    std::size_t kmerSize() const { return k_; }
    // Sorted by value.
    const std::vector<Count>& counts() const { return counts_; }
    bool contains(const Type& value) const;

    Type encode(const std::string& text) const;
    std::string decode(const Type& value) const { return value.toString(k_); }

    // The solid neighbours of `value` read on its forward strand or on its
    // reverse complement: successors by A, C, T, G, then predecessors by A,
    // C, T, G, in canonical form.
    std::vector<Neighbor> neighbors(const Type& value, bool forward, bool out, bool in) const;

    std::vector<Count> branching() const;
    // Sorted, without repeats.
    std::vector<Type> criticalFalsePositives(core::tools::collections::Container<Type>& bloom) const;

private:
    std::size_t k_;
    std::vector<Count> counts_;
};

struct GraphFileSummary {
    std::size_t kmerSize = 0;
    std::uint64_t nbSolid = 0;
    std::uint64_t nbCfp = 0;
    std::uint64_t nbBranching = 0;
    std::uint64_t bloomBytes = 0;
};

// Writes `name`.h5 (replacing it). `properties` is the XML of "metadata"'s
// attribute; by default a list "graph" with the k-mer size.
template <std::size_t span>
GraphFileSummary writeGraphFile(const std::string& name, const SolidSet<span>& solid,
                                const std::string& properties = "");

// Chooses the span from k (k / 32 + 1 words).
GraphFileSummary writeGraphFile(const std::string& name, std::size_t k, const std::vector<std::string>& sequences,
                                unsigned minAbundance = 1, const std::string& properties = "");

#define TYKO_TEST_GRAPH_FILE_SPAN(EXTERN, SPAN) \
    EXTERN template class SolidSet<SPAN>;      \
    EXTERN template GraphFileSummary writeGraphFile<SPAN>(const std::string&, const SolidSet<SPAN>&, const std::string&);

TYKO_TEST_GRAPH_FILE_SPAN(extern, 32)
TYKO_TEST_GRAPH_FILE_SPAN(extern, 64)
TYKO_TEST_GRAPH_FILE_SPAN(extern, 96)
TYKO_TEST_GRAPH_FILE_SPAN(extern, 128)

}  // namespace tyko::test
