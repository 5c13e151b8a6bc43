// The oracle of k-mer counting: every canonical k-mer of some reads counted
// in a plain std::map of texts, with none of the library's bit arithmetic,
// hashing or partitioning.
//
//     NaiveKmerCounter naive(21, reads);
//     naive.distinct();                       // "kmers_nb_valid"
//     naive.histogram(10000);                 // the stored "histogram" counts
//     naive.solid<32>(3);                     // "solid", sorted by value
//
// Letters other than A, C, G, T (either case) cut a read; stretches shorter
// than k give nothing. Abundances saturate at 65535, as stored.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tyko/kmer/Model.hpp"

namespace tyko::test {

class NaiveKmerCounter {
public:
    NaiveKmerCounter(std::size_t k, const std::vector<std::string>& reads);

    // Canonical k-mer text (the smaller of the text and its reverse
    // complement in the graph's order A < C < T < G) to its occurrences.
    const std::map<std::string, std::uint64_t>& counts() const { return counts_; }
    std::uint64_t distinct() const { return counts_.size(); }
    // Entry i - 1 counts the distinct k-mers of saturated abundance i, the
    // last entry every abundance of `length` or more.
    std::vector<std::uint64_t> histogram(std::size_t length) const;

    // The k-mers seen at least nks times, as stored count records.
    template <std::size_t span>
    std::vector<typename core::kmer::impl::Kmer<span>::Count> solid(std::uint64_t nks) const;

    // The value of a k-mer text (first letter in the most significant bits).
    template <std::size_t span>
    static typename core::kmer::impl::Kmer<span>::Type encode(const std::string& text);

private:
    std::size_t k_;
    std::map<std::string, std::uint64_t> counts_;
};

template <std::size_t span>
typename core::kmer::impl::Kmer<span>::Type NaiveKmerCounter::encode(const std::string& text) {
    using Type = typename core::kmer::impl::Kmer<span>::Type;
    Type value(0);
    for (const char c : text) {
        value = (value << 2) + Type(static_cast<std::uint64_t>((c >> 1) & 3));
    }
    return value;
}

template <std::size_t span>
std::vector<typename core::kmer::impl::Kmer<span>::Count> NaiveKmerCounter::solid(std::uint64_t nks) const {
    using Count = typename core::kmer::impl::Kmer<span>::Count;
    std::vector<Count> result;
    for (const auto& [text, count] : counts_) {
        const std::uint64_t stored = count < 65535 ? count : 65535;
        if (stored >= nks) {
            result.emplace_back(encode<span>(text), static_cast<unsigned short>(stored));
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

// A random text of A, C, G, T, the same for every seed.
std::string randomSequence(std::size_t length, unsigned seed);

// Error-free reads of `genome` on both strands, from a seeded generator.
std::vector<std::string> sampleReads(const std::string& genome, std::size_t readLength, std::size_t nbReads,
                                     unsigned seed);

// Writes the reads as FASTA, one record each.
void writeFasta(const std::string& path, const std::vector<std::string>& reads);

}  // namespace tyko::test
