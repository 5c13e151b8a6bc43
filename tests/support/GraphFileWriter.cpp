/*
 * Builds sets of solid k-mers by plain text work and writes them, with the contents derived from
 * them, as graph files. Sequences are cut into canonical k-mers, counted and kept in a sorted
 * vector; neighbour queries build the shifted texts, encode them and search that vector. The
 * writer stores the solid values, fills a Bloom filter with them and then lists the filter's false
 * positives around them, so the filter must be full before that list is computed. The overload
 * that takes sequences picks one of four value widths from k and goes through the same steps.
 */
#include "support/GraphFileWriter.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "tyko/kmer/BloomSizing.hpp"
#include "tyko/system/ISmartPointer.hpp"
#include "tyko/tools/collections/impl/Bloom.hpp"
#include "tyko/tools/math/NativeInt8.hpp"
#include "tyko/tools/misc/impl/Properties.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

namespace tyko::test {

namespace {

using core::system::LocalCounted;

// Indexed by the two-bit code (c >> 1) & 3 that encode uses, hence T before G: 'T' is 0x54 and
// gives 2, 'G' is 0x47 and gives 3. Another order would give neighbours labels that disagree with
// their letters.
const char LETTERS[] = "ACTG";

bool isNucleotide(char c) {
    switch (c) {
        case 'A': case 'C': case 'G': case 'T':
        case 'a': case 'c': case 'g': case 't': return true;
        default: return false;
    }
}

// Takes upper case only and throws on anything else, so lower-case input has to pass through upper
// first.
char complementLetter(char c) {
    switch (c) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        case 'T': return 'A';
    }
    throw std::invalid_argument(std::string("not a nucleotide: ") + c);
}

std::string upper(std::string text) {
    for (char& c : text) {
        // Clearing bit 5 turns 'g' (0x67) into 'G' (0x47). This holds for letters only, which is
        // enough here because isNucleotide has already selected the stretch.
        c = static_cast<char>(c & ~0x20);
    }
    return text;
}

}  // namespace

std::string reverseComplementText(const std::string& kmer) {
    std::string result(kmer.rbegin(), kmer.rend());
    for (char& c : result) {
        c = complementLetter(c);
    }
    return result;
}

// Sorting first brings equal values together so that std::unique can drop the repeats. One entry
// per value survives with its own abundance; the abundances of the dropped ones are not added to
// it.
template <std::size_t span>
SolidSet<span>::SolidSet(std::size_t k, std::vector<Count> solid) : k_(k), counts_(std::move(solid)) {
    std::sort(counts_.begin(), counts_.end());
    counts_.erase(std::unique(counts_.begin(), counts_.end(),
                              [](const Count& a, const Count& b) { return a.value == b.value; }),
                  counts_.end());
}

template <std::size_t span>
SolidSet<span> SolidSet<span>::fromSequences(std::size_t k, const std::vector<std::string>& sequences,
                                             unsigned minAbundance) {
    // An empty set, needed only because encode is a member function.
    SolidSet<span> coder(k, {});
    std::map<Type, unsigned> seen;
    for (const std::string& sequence : sequences) {
        std::size_t start = 0;
        while (start < sequence.size()) {
            std::size_t stop = start;
            while (stop < sequence.size() && isNucleotide(sequence[stop])) {
                ++stop;
            }
            const std::string stretch = upper(sequence.substr(start, stop - start));
            // Written as i + k <= size because size - k would wrap around for a stretch shorter
            // than k. A stretch of 5 letters with k = 3 gives the starts 0, 1 and 2.
            for (std::size_t i = 0; i + k <= stretch.size(); ++i) {
                const std::string text = stretch.substr(i, k);
                const Type forward = coder.encode(text);
                const Type reverse = coder.encode(reverseComplementText(text));
                // Both strands of a k-mer fall on the smaller of the two values, so a k-mer and
                // its reverse complement share one count.
                ++seen[std::min(forward, reverse)];
            }
            // Steps over the letter that ended the stretch; without the + 1 the loop would stay on
            // it forever.
            start = stop + 1;
        }
    }
    std::vector<Count> solid;
    for (const auto& [value, count] : seen) {
        if (count >= minAbundance) {
            // Capped before the narrowing cast, which would otherwise turn 65536 into 0. The
            // threshold above is compared with the full count.
            solid.emplace_back(value, static_cast<unsigned short>(std::min(count, 65535u)));
        }
    }
    return SolidSet<span>(k, std::move(solid));
}

// The binary search depends on the order set by the constructor. It may land on the next larger
// entry, so the value is compared as well.
template <std::size_t span>
bool SolidSet<span>::contains(const Type& value) const {
    const auto it = std::lower_bound(counts_.begin(), counts_.end(), Count(value, 0));
    return it != counts_.end() && it->value == value;
}

// The first letter takes the highest bits, so values of equal length compare as their texts do in
// the order A, C, T, G. "CT" gives 1 * 4 + 2 = 6.
template <std::size_t span>
typename SolidSet<span>::Type SolidSet<span>::encode(const std::string& text) const {
    // Letter j holds position size - 1 - j; words are filled directly, a
    // whole-value shift per letter is slow for the wide spans.
    Type value(0);
    const std::size_t n = text.size();
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t position = n - 1 - j;
        const auto code = static_cast<std::uint64_t>((text[j] >> 1) & 3);
        // A word holds 32 letters of two bits: position 33 goes to word 1, shifted by 2. The OR
        // keeps the letters already placed in that word.
        value.setWord(position / 32, value.getWord(position / 32) | (code << (2 * (position % 32))));
    }
    return value;
}

template <std::size_t span>
std::vector<typename SolidSet<span>::Neighbor> SolidSet<span>::neighbors(const Type& value, bool forward, bool out,
                                                                         bool in) const {
    const std::string stored = decode(value);
    const std::string walked = forward ? stored : reverseComplementText(stored);
    std::vector<Neighbor> result;
    auto consider = [&](const std::string& text, int nt, bool outgoing) {
        const Type direct = encode(text);
        const Type reverse = encode(reverseComplementText(text));
        // A k-mer equal to its own reverse complement gets false here, since the comparison is
        // strict. For "CGT" the direct value is 30 and that of "ACG" is 7, so the canonical form
        // is "ACG" and isForward is false.
        const bool isForward = direct < reverse;
        const Type canonical = isForward ? direct : reverse;
        if (contains(canonical)) {
            result.push_back({canonical, isForward, nt, outgoing});
        }
    };
    if (out) {
        for (int nt = 0; nt < 4; ++nt) {
            consider(walked.substr(1) + LETTERS[nt], nt, true);
        }
    }
    if (in) {
        // Incoming edges carry the node's own last letter.
        const int last = (walked.back() >> 1) & 3;
        for (int nt = 0; nt < 4; ++nt) {
            // The new letter enters on the left and the last one falls off, so the four candidates
            // differ in their first letter but share one label.
            consider(LETTERS[nt] + walked.substr(0, k_ - 1), last, false);
        }
    }
    return result;
}

// One strand is enough: reading the other strand swaps successors with predecessors, and both
// counts are tested. A k-mer at a dead end, with 0 neighbours on one side, is therefore included.
// The result keeps the sorted order of counts_.
template <std::size_t span>
std::vector<typename SolidSet<span>::Count> SolidSet<span>::branching() const {
    std::vector<Count> result;
    for (const Count& count : counts_) {
        if (neighbors(count.value, true, true, false).size() != 1 ||
            neighbors(count.value, true, false, true).size() != 1) {
            result.push_back(count);
        }
    }
    return result;
}

template <std::size_t span>
std::vector<typename SolidSet<span>::Type> SolidSet<span>::criticalFalsePositives(
    core::tools::collections::Container<Type>& bloom) const {
    std::vector<Type> result;
    for (const Count& count : counts_) {
        const std::string stored = decode(count.value);
        const std::string reverse = reverseComplementText(stored);
        // Successors of both strands also cover the predecessors. The predecessor "TAC" of "ACG"
        // is found from the reverse complement "CGT", whose successor "GTA" has "TAC" as its
        // reverse complement.
        for (const std::string& walked : {stored, reverse}) {
            for (int nt = 0; nt < 4; ++nt) {
                const std::string text = walked.substr(1) + LETTERS[nt];
                const Type candidate = std::min(encode(text), encode(reverseComplementText(text)));
                if (bloom.contains(candidate) && !contains(candidate)) {
                    result.push_back(candidate);
                }
            }
        }
    }
    // Several solid k-mers can share a neighbour, so the same candidate may have been added more
    // than once.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

template <std::size_t span>
GraphFileSummary writeGraphFile(const std::string& name, const SolidSet<span>& solid, const std::string& properties) {
    using core::kmer::impl::BloomSizing;
    using core::tools::collections::impl::BloomFactory;
    using core::tools::math::NativeInt8;
    using core::tools::misc::impl::Properties;
    using core::tools::storage::impl::STORAGE_HDF5;
    using core::tools::storage::impl::Storage;
    using core::tools::storage::impl::StorageFactory;
    using Type = typename SolidSet<span>::Type;
    using Count = typename SolidSet<span>::Count;

    GraphFileSummary summary;
    summary.kmerSize = solid.kmerSize();
    const std::vector<Count>& counts = solid.counts();
    summary.nbSolid = counts.size();

    StorageFactory factory(STORAGE_HDF5);
    LocalCounted<Storage> storage(factory.createStorage(name, true, false));

    auto& solidCollection = storage->getGroup("zev").template getCollection<Count>("solid");
    solidCollection.insert(counts.data(), counts.size());

    const BloomSizing sizing = BloomSizing::compute(solid.kmerSize(), static_cast<std::int64_t>(counts.size()));
    LocalCounted<core::tools::collections::impl::Bloom<Type>> bloom(
        BloomFactory::template createBloom<Type>(BloomFactory::BLOOM_CACHE_COHERENT, sizing.size, sizing.nbHash));
    // The filter is filled with canonical values, the same form in which criticalFalsePositives
    // queries it below.
    for (const Count& count : counts) {
        bloom->insert(count.value);
    }
    auto& bloomCollection = storage->getGroup("debloom").template getCollection<NativeInt8>("bloom");
    bloomCollection.insert(bloom->getBitArray(), bloom->getBitArraySize());
    summary.bloomBytes = bloom->getBitArraySize();
    {
        LocalCounted<Properties> stats(new Properties());
        stats->add(0, "filter_size", "%llu", static_cast<unsigned long long>(sizing.size));
        stats->add(0, "nb_hash_fct", "%d", static_cast<int>(sizing.nbHash));
        stats->add(0, "nbits_per_kmer", "%f", static_cast<double>(sizing.bitsPerKmer));
        bloomCollection.addProperty("properties", stats->getXML());
    }

    const std::vector<Type> cfp = solid.criticalFalsePositives(*bloom);
    storage->getGroup("debloom").template getCollection<Type>("cfp").insert(cfp.data(), cfp.size());
    summary.nbCfp = cfp.size();

    const std::vector<Count> branching = solid.branching();
    storage->getGroup("graph").template getCollection<Count>("branching").insert(branching.data(), branching.size());
    summary.nbBranching = branching.size();

    // Last, as a build writes it: a file with "metadata" is complete.
    std::string xml = properties;
    if (xml.empty()) {
        LocalCounted<Properties> info(new Properties("graph"));
        info->add(1, "kmer_size", "%d", static_cast<int>(solid.kmerSize()));
        xml = info->getXML();
    }
    auto& metadata = storage->getRoot().template getCollection<NativeInt8>("metadata");
    // One byte is enough for k, as the widest span instantiated below is 128.
    const NativeInt8 k(static_cast<std::uint8_t>(solid.kmerSize()));
    metadata.insert(&k, 1);
    metadata.addProperty("properties", xml);
    return summary;
}

GraphFileSummary writeGraphFile(const std::string& name, std::size_t k, const std::vector<std::string>& sequences,
                                unsigned minAbundance, const std::string& properties) {
    // The switch value is the number of 64-bit words, with one letter position left unused at the
    // top: k = 31 gives 1, k = 32 already gives 2, and k = 128 gives 5 and throws.
    switch (k / 32 + 1) {
        case 1: return writeGraphFile<32>(name, SolidSet<32>::fromSequences(k, sequences, minAbundance), properties);
        case 2: return writeGraphFile<64>(name, SolidSet<64>::fromSequences(k, sequences, minAbundance), properties);
        case 3: return writeGraphFile<96>(name, SolidSet<96>::fromSequences(k, sequences, minAbundance), properties);
        case 4:
            return writeGraphFile<128>(name, SolidSet<128>::fromSequences(k, sequences, minAbundance), properties);
    }
    throw std::invalid_argument("kmer size above 127");
}

// The template bodies live in this source file, so other sources can link only against the spans
// instantiated here. A new span needs a line here, its extern twin in the header and a case in the
// switch above.
TYKO_TEST_GRAPH_FILE_SPAN(, 32)
TYKO_TEST_GRAPH_FILE_SPAN(, 64)
TYKO_TEST_GRAPH_FILE_SPAN(, 96)
TYKO_TEST_GRAPH_FILE_SPAN(, 128)

}  // namespace tyko::test
