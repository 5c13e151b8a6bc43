/*
 * Turns k and a solid k-mer count into a bit budget per k-mer, a hash count and a total filter
 * size, throwing on unusable input.
 */
#include "tyko/kmer/BloomSizing.hpp"

#include <cmath>

#include "tyko/system/Exception.hpp"

namespace tyko::core::kmer::impl {

BloomSizing BloomSizing::compute(std::uint64_t kmerSize, std::int64_t nbSolid) {
    // The square of ln 2.
    constexpr double lg2Squared = 0.4804530139182014;
    // With k = 0 the logarithm below would be minus infinity.
    if (kmerSize == 0 || nbSolid < 0) {
        throw system::Exception("Bloom filter sizing: bad kmer size %llu or number of solid kmers %lld",
                                static_cast<unsigned long long>(kmerSize), static_cast<long long>(nbSolid));
    }

    BloomSizing result;
    result.bitsPerKmer = static_cast<float>(std::log(16.0 * static_cast<double>(kmerSize) * lg2Squared) / lg2Squared);
    // For k = 31, about 11.39 bits per k-mer times 0.7 gives 7.97, floored to 7 hashes.
    const float hashes = static_cast<float>(static_cast<double>(result.bitsPerKmer) * 0.7);
    result.nbHash = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(std::floor(hashes))));

    // Single-precision product, as the stored filters were sized.
    const float bits = static_cast<float>(nbSolid) * result.bitsPerKmer;
    // Converting a float of 2^64 or more to uint64_t is undefined, so this check must precede the
    // cast.
    if (!(bits < 18446744073709551616.0f)) {
        throw system::Exception("Bloom filter sizing: %lld solid kmers need more than 2^64 bits",
                                static_cast<long long>(nbSolid));
    }
    result.size = static_cast<std::uint64_t>(bits);
    // Reached only when nbSolid is 0, since even k = 1 gives over 4 bits per k-mer.
    if (result.size == 0) {
        result.size = 1000;
    }
    return result;
}

}  // namespace tyko::core::kmer::impl
