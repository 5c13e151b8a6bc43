/*
 * Counts canonical k-mers as plain strings, and makes the random genomes, reads and FASTA files to
 * count them in. Reads are cut at letters other than A, C, G and T, and each k-mer is counted
 * under the smaller of its two strands in the graph's letter order; the histogram is then derived
 * from those counts.
 */
#include "support/NaiveKmerCounter.hpp"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/GraphFileWriter.hpp"

namespace tyko::test {

namespace {

// The graph's nucleotide order: A 0, C 1, T 2, G 3.
int rank(char c) { return (c >> 1) & 3; }

// Differs from alphabetical order because T ranks before G: "TAC" is below "GTA" here, so that
// pair is counted as "TAC".
bool graphLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return rank(x) < rank(y); });
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

}  // namespace

NaiveKmerCounter::NaiveKmerCounter(std::size_t k, const std::vector<std::string>& reads) : k_(k) {
    for (const std::string& read : reads) {
        const std::string letters = upper(read);
        std::size_t start = 0;
        while (start < letters.size()) {
            std::size_t end = letters.find_first_not_of("ACGT", start);
            if (end == std::string::npos) {
                end = letters.size();
            }
            // A stretch shorter than k never enters the loop, so it adds nothing.
            for (std::size_t i = start; i + k_ <= end; ++i) {
                const std::string forward = letters.substr(i, k_);
                const std::string reverse = reverseComplementText(forward);
                ++counts_[graphLess(reverse, forward) ? reverse : forward];
            }
            start = end + 1;
        }
    }
}

// Bin i holds the number of distinct k-mers seen i + 1 times, and the last bin gathers all higher
// counts: with length 10, a k-mer seen 25 times goes to bin 9. Once a k-mer has been counted,
// length must be at least 1, or the index would wrap below zero.
std::vector<std::uint64_t> NaiveKmerCounter::histogram(std::size_t length) const {
    std::vector<std::uint64_t> bins(length, 0);
    for (const auto& entry : counts_) {
        const std::uint64_t stored = std::min<std::uint64_t>(entry.second, 65535);
        ++bins[std::min<std::uint64_t>(stored, length) - 1];
    }
    return bins;
}

std::string randomSequence(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string text(length, 'A');
    for (char& c : text) {
        // The engine's sequence is fixed by the C++ standard, so a seed gives the same text on
        // every platform.
        c = "ACGT"[generator() % 4];
    }
    return text;
}

std::vector<std::string> sampleReads(const std::string& genome, std::size_t readLength, std::size_t nbReads,
                                     unsigned seed) {
    if (genome.size() < readLength) {
        throw std::invalid_argument("genome shorter than a read");
    }
    std::mt19937 generator(seed);
    std::vector<std::string> reads;
    for (std::size_t i = 0; i < nbReads; ++i) {
        // The + 1 admits the last possible start: a genome of 100 and reads of 30 give 0 to 70.
        // The start is drawn before the strand, and swapping the draws would change the reads of
        // every seed.
        const std::size_t start = generator() % (genome.size() - readLength + 1);
        std::string read = genome.substr(start, readLength);
        reads.push_back(generator() % 2 == 0 ? read : reverseComplementText(read));
    }
    return reads;
}

void writeFasta(const std::string& path, const std::vector<std::string>& reads) {
    std::ofstream out(path);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        out << ">read" << i << "\n" << reads[i] << "\n";
    }
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace tyko::test
