// The k-mers of a read that belong to one counting pass: step 1 of every
// pass computes the canonical value of each k-mer of each read, its hash h,
// and keeps the k-mers with h mod passes equal to the pass.
//
// PassSelection<Type> is the functor that Model::iterateCanonical feeds: it
// gathers the kept values and their hashes at the front of two lists, in
// order of position, without a branch (whether a k-mer is kept is as good as
// random).
//
// selectPackedPassKmers() does the same for a packed read and k-mers of one
// word, eight positions at a time with 512-bit vector instructions, where the
// processor has them (hasPackedPassSelection()); it gives the same values,
// hashes and order as the functor. usePackedPassSelection() says whether the
// counting takes it: setting the environment variable
// TYKO_SCALAR_PASS_SELECTION to a non-empty value before the first count
// makes every count of the process take the functor instead, so that a whole
// build can run the scalar form on any processor (tests compare the two).
#pragma once

#include <cstddef>
#include <cstdint>

#include "tyko/tools/math/Divider.hpp"
#include "tyko/tools/math/LargeInt.hpp"

namespace tyko::core::kmer::impl {

template <typename Type>
struct PassSelection {
    Type* kmers;
    std::uint64_t* hashes;
    tools::math::Divider byPasses;
    std::uint64_t pass;
    std::size_t selected;

    void operator()(const Type& value) {
        const std::uint64_t h = oahash(value);
        kmers[selected] = value;
        hashes[selected] = h;
        selected += byPasses.hasRemainder(h, pass) ? 1 : 0;
    }
};

// Bytes that must be readable after the packed bytes of a read given to
// selectPackedPassKmers(); it reads whole words.
constexpr std::size_t PACKED_SELECTION_PADDING = 16;

// Entries past the size - k + 1 of a read that each list given to
// selectPackedPassKmers() must have room for: it stores eight at a time.
constexpr std::size_t PACKED_SELECTION_SLACK = 7;

// Whether this processor runs selectPackedPassKmers().
bool hasPackedPassSelection();

// Whether the counting takes selectPackedPassKmers(): the processor has it
// and TYKO_SCALAR_PASS_SELECTION was empty or unset when first asked.
bool usePackedPassSelection();

// The k-mers of size k (8 to 31) of the `size` nucleotides packed at `packed`
// (four to a byte, the first in bits 7-6) whose hash leaves `pass` modulo the
// divider's divisor: values and hashes written from index 0, their number
// returned. Each list has room for size - k + 1 + PACKED_SELECTION_SLACK
// entries; size is at least k. Only when hasPackedPassSelection().
std::size_t selectPackedPassKmers(const unsigned char* packed, std::size_t size, std::size_t kmerSize,
                                  const tools::math::Divider& byPasses, std::uint64_t pass,
                                  tools::math::LargeInt<1>* values, std::uint64_t* hashes);

}  // namespace tyko::core::kmer::impl
