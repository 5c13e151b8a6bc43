/*
 * Checks two ways of selecting the k-mers of one pass from a packed read, a functor driven by the
 * model's iteration and a vector routine, against a reference that evaluates each k-mer separately
 * from its letters. Random letters are packed once, then go through every form for each pass
 * number, and values and hashes must agree in content and in order. The vector form is compared
 * only where the processor offers it. A last test uses a read of one repeated k-mer, which has to
 * land entirely in a single pass.
 */
#include "tyko/kmer/PassSelection.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tyko/kmer/Model.hpp"

namespace tyko::test {
namespace {

using core::kmer::KMER_CANONICAL;
using core::kmer::impl::Kmer;
using core::kmer::impl::PACKED_SELECTION_PADDING;
using core::kmer::impl::PACKED_SELECTION_SLACK;
using core::kmer::impl::PassSelection;
using core::tools::math::Divider;
using core::tools::misc::Data;
using Type = Kmer<32>::Type;

// Parallel arrays in read order: entry i of both describes the same kept k-mer.
struct Selected {
    std::vector<std::uint64_t> values;
    std::vector<std::uint64_t> hashes;
};

// Four codes per byte, the first in bits 7-6, then padding that is not zero,
// so that a read past the end shows.
std::vector<unsigned char> pack(const std::string& letters) {
    std::vector<unsigned char> bytes((letters.size() + 3) / 4 + PACKED_SELECTION_PADDING, 0xA5);
    // The code bytes must start at zero because the loop ORs into them; 5 letters clear 2 bytes,
    // and the unused low 6 bits of the second stay 0.
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>((letters.size() + 3) / 4), 0);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // Bits 1 and 2 of the ASCII letter give A 0, C 1, T 2, G 3. Letter 5 goes to byte 1,
        // shifted left by 4.
        bytes[i / 4] =
            static_cast<unsigned char>(bytes[i / 4] | ((letters[i] >> 1) & 3) << (2 * (3 - i % 4)));
    }
    return bytes;
}

// Each k-mer on its own, from its letters: canonical value, hash, pass.
Selected naive(const std::string& letters, std::size_t k, std::uint64_t passes, std::uint64_t pass) {
    const Kmer<32>::Model model(k, KMER_CANONICAL);
    Selected s;
    // Adding k on the left avoids the unsigned wrap that size - k would give for a read shorter
    // than k.
    for (std::size_t i = 0; i + k <= letters.size(); ++i) {
        const Type value = model.codeSeed(letters.data() + i, Data::ENCODING_ASCII);
        const std::uint64_t h = oahash(value);
        if (h % passes == pass) {
            s.values.push_back(value.getWord(0));
            s.hashes.push_back(h);
        }
    }
    return s;
}

Selected byFunctor(const std::vector<unsigned char>& packed, std::size_t size, std::size_t k,
                   const Divider& passes, std::uint64_t pass) {
    const Kmer<32>::Model model(k, KMER_CANONICAL);
    // Room for every k-mer, as a single pass keeps them all. The size must be at least k, or this
    // subtraction wraps.
    std::vector<Type> kmers(size - k + 1);
    Selected s;
    s.hashes.resize(kmers.size());
    // The functor writes through the two pointers, while its count is read from the functor that
    // the iteration returns.
    const std::size_t n =
        model
            .iterateCanonical(reinterpret_cast<const char*>(packed.data()), Data::ENCODING_BINARY, size,
                              PassSelection<Type>{kmers.data(), s.hashes.data(), passes, pass, 0})
            .selected;
    s.hashes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.values.push_back(kmers[i].getWord(0));
    }
    return s;
}

Selected byVectors(const std::vector<unsigned char>& packed, std::size_t size, std::size_t k,
                   const Divider& passes, std::uint64_t pass) {
    Selected s;
    // Both arrays get the slack beyond the largest possible count; the resize to n below keeps
    // those extra entries out of the comparison.
    std::vector<Type> kmers(size - k + 1 + PACKED_SELECTION_SLACK);
    s.hashes.resize(kmers.size());
    const std::size_t n = core::kmer::impl::selectPackedPassKmers(packed.data(), size, k, passes, pass,
                                                                  kmers.data(), s.hashes.data());
    s.hashes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.values.push_back(kmers[i].getWord(0));
    }
    return s;
}

// Every k from the vector form's least to the largest of span 32, read
// lengths around the eight-lane steps, passes with and without factors of 2.
TEST(PassSelection, BothFormsKeepWhatEachKmerAloneGives) {
    std::mt19937_64 rng(17);
    const bool vectors = core::kmer::impl::hasPackedPassSelection();
    for (const std::size_t k : {8, 9, 15, 16, 21, 25, 29, 30, 31}) {
        for (std::size_t extra = 0; extra <= 26; ++extra) {
            // Extras 0 to 25 give 1 to 26 k-mers, crossing 8, 16 and 24; the last one gives 427, a
            // long run of full steps.
            const std::size_t size = k + extra + (extra == 26 ? 400 : 0);
            std::string letters(size, 'A');
            for (char& c : letters) {
                c = "ACGT"[rng() % 4];
            }
            const std::vector<unsigned char> packed = pack(letters);
            for (const std::uint64_t passes : {1, 2, 3, 6, 8, 12}) {
                const Divider divider(passes);
                // Going through all the passes also shows that none of them loses or repeats a
                // k-mer.
                for (std::uint64_t pass = 0; pass < passes; ++pass) {
                    const Selected expected = naive(letters, k, passes, pass);
                    const std::string where = "k " + std::to_string(k) + " size " + std::to_string(size) +
                                              " pass " + std::to_string(pass) + "/" + std::to_string(passes);
                    const Selected functor = byFunctor(packed, size, k, divider, pass);
                    ASSERT_EQ(functor.values, expected.values) << where;
                    ASSERT_EQ(functor.hashes, expected.hashes) << where;
                    if (vectors) {
                        const Selected vector = byVectors(packed, size, k, divider, pass);
                        ASSERT_EQ(vector.values, expected.values) << where;
                        ASSERT_EQ(vector.hashes, expected.hashes) << where;
                    }
                }
            }
        }
    }
}

// A read whose k-mers are all one value (its own reverse complement's
// smaller strand) keeps all of them or none.
TEST(PassSelection, RepeatedKmerGoesWhollyToOnePass) {
    if (!core::kmer::impl::hasPackedPassSelection()) {
        GTEST_SKIP() << "no vector form on this processor";
    }
    const std::string letters(100, 'A');
    const std::vector<unsigned char> packed = pack(letters);
    const Divider passes(6);
    // A packs to 0 and T to 2, so the all-A strand is the smaller one and its value is 0. The
    // modulus has to equal the divider's 6.
    const std::uint64_t pass = oahash(Type(0)) % 6;
    // 100 letters hold 100 - 31 + 1 = 70 k-mers, all of value 0.
    EXPECT_EQ(byVectors(packed, 100, 31, passes, pass).values, std::vector<std::uint64_t>(70, 0));
    EXPECT_TRUE(byVectors(packed, 100, 31, passes, (pass + 1) % 6).values.empty());
}

}  // namespace
}  // namespace tyko::test
