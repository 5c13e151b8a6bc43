// The Bloom filter sizing rule of a graph: bits per k-mer, hash count and
// filter size derived from k and the number of solid k-mers.
//
// The step that writes the filter and the loader that rebuilds it both call
// compute(), so the loaded filter has the stored filter's size and hash count
// and therefore reads the stored bit array bit for bit. The mixed single and
// double precision steps are part of the stored format: keep them exactly.
#pragma once

#include <cstdint>

namespace tyko::core::kmer::impl {

struct BloomSizing {
    float bitsPerKmer = 0;
    std::uint64_t nbHash = 0;
    // Filter size in bits; never 0 (an empty solid set gets 1000 bits).
    std::uint64_t size = 0;

    // Throws Exception for k = 0, a negative nbSolid or a size beyond 64 bits.
    static BloomSizing compute(std::uint64_t kmerSize, std::int64_t nbSolid);
};

}  // namespace tyko::core::kmer::impl
