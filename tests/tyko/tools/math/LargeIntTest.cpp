/*
 * Checks fixed-width integers of one to four 64-bit words that also serve as nucleotide strings,
 * two bits per letter. Fixed cases pin the hash values, the text forms and shifts across word
 * borders. The typed tests then run random values of each width against slow but simple models:
 * Bits computes one bit at a time, naiveRevcomp one nucleotide at a time. The generators have
 * constant seeds, so a failure can be repeated.
 */
#include "tyko/tools/math/LargeInt.hpp"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <sstream>

using namespace tyko::core::tools::math;

namespace {

// Words are given lowest first: {0x1F, 1} stands for 2^64 + 31. There must be no more than N of
// them.
template <std::size_t N>
LargeInt<N> makeWords(std::initializer_list<std::uint64_t> words) {
    LargeInt<N> x;
    std::size_t i = 0;
    for (std::uint64_t w : words) {
        x.setWord(i++, w);
    }
    return x;
}

template <std::size_t N>
LargeInt<N> randomValue(std::mt19937_64& rng) {
    LargeInt<N> x;
    for (std::size_t i = 0; i < N; ++i) {
        x.setWord(i, rng());
    }
    return x;
}

template <std::size_t N>
std::string streamed(const LargeInt<N>& x) {
    std::ostringstream os;
    os << x;
    return os.str();
}

// Bit-by-bit oracle of the multi-word arithmetic.
template <std::size_t N>
struct Bits {
    // Bit i here is bit i % 64 of word i / 64, so the shifts and logic of bitset act on the value
    // as a whole.
    std::bitset<64 * N> b;

    static Bits of(const LargeInt<N>& x) {
        Bits r;
        for (std::size_t i = 0; i < 64 * N; ++i) {
            r.b[i] = (x.getWord(i / 64) >> (i % 64)) & 1;
        }
        return r;
    }
    LargeInt<N> value() const {
        LargeInt<N> x;
        for (std::size_t w = 0; w < N; ++w) {
            std::uint64_t word = 0;
            for (std::size_t i = 0; i < 64; ++i) {
                word |= static_cast<std::uint64_t>(b[64 * w + i]) << i;
            }
            x.setWord(w, word);
        }
        return x;
    }
    Bits plus(const Bits& o) const {
        Bits r;
        bool carry = false;
        for (std::size_t i = 0; i < 64 * N; ++i) {
            // The sum of two bits and a carry is 0 to 3: its low bit is kept and anything above 1
            // carries. The carry out of the top bit is dropped, so sums wrap modulo 2^(64 * N).
            const int s = b[i] + o.b[i] + carry;
            r.b[i] = s & 1;
            carry = s > 1;
        }
        return r;
    }
    Bits minus(const Bits& o) const {
        // Two's complement: a - b equals a + ~b + 1, which also wraps correctly when b is the
        // larger one.
        Bits notO{~o.b};
        Bits one;
        one.b[0] = 1;
        return plus(notO).plus(one);
    }
    bool less(const Bits& o) const {
        // Testing before the decrement lets the unsigned index reach 0 without wrapping. The
        // highest bit that differs decides, and this value is the smaller one if the other has
        // that bit set.
        for (std::size_t i = 64 * N; i-- > 0;) {
            if (b[i] != o.b[i]) {
                return o.b[i];
            }
        }
        return false;
    }
    // Restoring long division, one bit at a time.
    std::pair<Bits, std::uint64_t> divide(std::uint32_t d) const {
        Bits q;
        std::uint64_t rem = 0;
        for (std::size_t i = 64 * N; i-- > 0;) {
            // The remainder is below d before each step, so it is at most 2 * d - 1 afterwards:
            // one subtraction is enough and 64 bits cannot overflow. 5 / 2 brings down 1, 0, 1;
            // the middle step reaches 2 and sets quotient bit 1, giving 2 with remainder 1. d must
            // not be 0.
            rem = (rem << 1) | b[i];
            if (rem >= d) {
                rem -= d;
                q.b[i] = 1;
            }
        }
        return {q, rem};
    }
};

// The reverse complement computed one nucleotide at a time.
template <std::size_t N>
LargeInt<N> naiveRevcomp(const LargeInt<N>& x, std::size_t k) {
    LargeInt<N> r;
    for (std::size_t i = 0; i < k; ++i) {
        // Position 0 is the last letter of the text, so taking it first makes it the highest pair
        // of the result. XOR with 2 swaps A with T and C with G. For 0x1B and k = 4 the pairs 3,
        // 2, 1, 0 become 1, 0, 3, 2, which is 0x4E.
        r = (r << 2) + LargeInt<N>(static_cast<std::uint64_t>(x[i] ^ 2));
    }
    return r;
}

}  // namespace

TEST(LargeInt, RevcompTableEntries) {
    // An entry holds the four pairs of its index reversed and complemented: 0x01 is 00 00 00 01,
    // reversed 01 00 00 00, and with 2 XORed into each pair 11 10 10 10, or 0xEA.
    const std::pair<int, int> cases[] = {{0x00, 0xAA}, {0x01, 0xEA}, {0x1B, 0x4E}, {0xFF, 0x55}};
    for (auto [byte, entry] : cases) {
        EXPECT_EQ(revcomp_4NT[byte], entry) << byte;
    }
}

TEST(LargeInt, TextAndReverseComplementOfACTG) {
    const LargeInt<1> actg(0x1B);
    EXPECT_EQ(actg.toString(4), "ACTG");
    EXPECT_EQ(revcomp(actg, 4), LargeInt<1>(0x4E));
    EXPECT_EQ(revcomp(actg, 4).toString(4), "CAGT");
    EXPECT_EQ(actg.toString(0), "");
}

TEST(LargeInt, Hash1TestVectors) {
    EXPECT_EQ(hash1(LargeInt<1>(0), 0), 0x1F89206E3F8EC794ull);
    EXPECT_EQ(hash1(LargeInt<1>(0), 1), 0xEE1CEF4FDCB6939Cull);
    EXPECT_EQ(hash1(LargeInt<1>(1), 0), 0x035AA4D90731D05Aull);
    // Three equal terms XOR to one.
    EXPECT_EQ(hash1(LargeInt<3>(0), 0), 0x1F89206E3F8EC794ull);
    const std::uint64_t w = 0x0123456789ABCDEFull;
    // The hash is the XOR of the hashes of the words, so an even number of equal words cancels to
    // 0.
    EXPECT_EQ(hash1(makeWords<2>({w, w}), 7), 0u);
    EXPECT_EQ(hash1(makeWords<4>({w, w, w, w}), 7), 0u);
}

TEST(LargeInt, OahashTestVectors) {
    EXPECT_EQ(oahash(LargeInt<1>(0)), 0xF7E009772AEAA2ABull);
    EXPECT_EQ(oahash(LargeInt<1>(1)), 0x0000000015515FBCull);
    // One word is 1 and three are 0. The three equal hashes reduce to one, leaving the XOR of the
    // two values above.
    EXPECT_EQ(oahash(LargeInt<4>(1)), 0xF7E009773FBBFD17ull);
    const std::uint64_t w = 0xFEDCBA9876543210ull;
    EXPECT_EQ(oahash(makeWords<2>({w, w})), 0u);
    EXPECT_EQ(oahash(makeWords<4>({w, w, w, w})), 0u);
}

TEST(LargeInt, HashesIgnoreWordOrder) {
    std::mt19937_64 rng(11);
    const std::uint64_t a = rng(), b = rng(), c = rng(), d = rng();
    const auto x = makeWords<4>({a, b, c, d});
    // The same four words in another order: different numbers, yet the same hashes, because XOR is
    // commutative.
    const auto y = makeWords<4>({d, b, a, c});
    EXPECT_EQ(hash1(x, 3), hash1(y, 3));
    EXPECT_EQ(oahash(x), oahash(y));
    EXPECT_EQ(hash1(makeWords<2>({a, b}), 5), hash1(LargeInt<1>(a), 5) ^ hash1(LargeInt<1>(b), 5));
    EXPECT_EQ(oahash(makeWords<3>({a, b, c})), oahash(LargeInt<1>(a)) ^ oahash(LargeInt<1>(b)) ^ oahash(LargeInt<1>(c)));
}

TEST(LargeInt, NucleotideAccessAndTextAcrossWords) {
    LargeInt<3> x;
    x.setWord(1, 3ull << 16);  // bits 80-81: position 40
    x.setWord(0, 1ull << 16);  // bits 16-17: position 8
    EXPECT_EQ(x[40], 3);
    EXPECT_EQ(x[8], 1);

    LargeInt<3> first;
    first.setWord(2, 3ull << 60);  // bits 188-189: the first of 95 nucleotides
    const std::string text = first.toString(95);
    ASSERT_EQ(text.size(), 95u);
    EXPECT_EQ(text, "G" + std::string(94, 'A'));
}

TEST(LargeInt, MultiWordShifts) {
    const auto x = makeWords<3>({0x1111, 0x2222, 0x3333});
    // A shift of 0 needs care across words: the bits taken from a neighbour would be shifted by 64
    // - 0, which is undefined for a 64-bit word.
    EXPECT_EQ(x >> 0, x);
    EXPECT_EQ(x << 0, x);
    EXPECT_EQ(x >> 64, makeWords<3>({0x2222, 0x3333, 0}));
    const auto y = makeWords<3>({~0ull, 5, 6});
    // 130 is two whole words and 2 bits, so word 0 lands in word 2 and the words 5 and 6 fall off
    // the top.
    EXPECT_EQ(y << 130, makeWords<3>({0, 0, ~0ull << 2}));
    EXPECT_EQ(makeWords<4>({1, 2, 3, 4}) >> 0, makeWords<4>({1, 2, 3, 4}));
}

TEST(LargeInt, StreamOutput) {
    // Words are printed in hexadecimal from the highest down, joined by dots and without padding.
    // Zero words above the highest nonzero one are left out, while a zero further down is kept, as
    // in "1.0.ab"; the value 0 still prints one digit.
    EXPECT_EQ(streamed(makeWords<2>({0x1F, 1})), "1.1f");
    EXPECT_EQ(streamed(makeWords<3>({5, 0, 0})), "5");
    EXPECT_EQ(streamed(LargeInt<1>(0)), "0");
    EXPECT_EQ(streamed(LargeInt<2>(0)), "0");
    EXPECT_EQ(streamed(LargeInt<3>(0)), "0");
    EXPECT_EQ(streamed(LargeInt<4>(0)), "0");
    EXPECT_EQ(streamed(makeWords<4>({0xab, 0, 1, 0})), "1.0.ab");

    std::ostringstream os;
    os << LargeInt<1>(255) << " " << 255;
    EXPECT_EQ(os.str(), "ff 255");  // back in decimal mode

    // The caller's flags do not change the text form.
    std::ostringstream flagged;
    // The stream is left in decimal mode, so the final 31 prints as 31 although the caller had
    // asked for std::hex.
    flagged << std::uppercase << std::showbase << std::hex << LargeInt<1>(0x1F) << " "
            << makeWords<3>({0xab, 0xcd, 0}) << " " << 31;
    EXPECT_EQ(flagged.str(), "1f cd.ab 31");
}

TEST(LargeInt, NamesAndWidths) {
    EXPECT_STREQ(LargeInt<1>::getName(), "LargeInt<1>");
    EXPECT_STREQ(LargeInt<2>::getName(), "LargeInt<2>");
    EXPECT_STREQ(LargeInt<3>::getName(), "LargeInt<3>");
    EXPECT_STREQ(LargeInt<3>::getName(), "LargeInt<3>");
    // This compares pointers, not text: repeated calls must return the same string.
    EXPECT_EQ(LargeInt<3>::getName(), LargeInt<3>::getName());
    EXPECT_STREQ(LargeInt<4>::getName(), "LargeInt<4>");
    EXPECT_EQ(LargeInt<1>::getBitWidth(), 64);
    EXPECT_EQ(LargeInt<2>::getBitWidth(), 128);
    EXPECT_EQ(LargeInt<3>::getBitWidth(), 192);
    EXPECT_EQ(LargeInt<4>::getBitWidth(), 256);
}

// Carries nothing but the type, so that each typed test below runs once for every width in Widths.
template <typename T>
class LargeIntWidth : public ::testing::Test {};
using Widths = ::testing::Types<LargeInt<1>, LargeInt<2>, LargeInt<3>, LargeInt<4>>;
TYPED_TEST_SUITE(LargeIntWidth, Widths);

TYPED_TEST(LargeIntWidth, ArithmeticMatchesBitOracle) {
    constexpr std::size_t N = TypeParam::getWordCount();
    using B = Bits<N>;
    std::mt19937_64 rng(N);
    for (int round = 0; round < 200; ++round) {
        const TypeParam a = randomValue<N>(rng);
        TypeParam b = randomValue<N>(rng);
        // Independent random values are practically never equal, so without these rounds the equal
        // case of the comparisons would go untested.
        if (round % 4 == 0) {
            b = a;  // equal values and carries through every word
        }
        const B ba = B::of(a), bb = B::of(b);
        EXPECT_EQ(a + b, ba.plus(bb).value());
        EXPECT_EQ(a - b, ba.minus(bb).value());
        EXPECT_EQ(a < b, ba.less(bb));
        // The other orderings are derived from less(): a <= b holds exactly when b is not below a.
        EXPECT_EQ(a <= b, !bb.less(ba));
        EXPECT_EQ(a > b, bb.less(ba));
        EXPECT_EQ(a >= b, !ba.less(bb));
        EXPECT_EQ(a == b, ba.b == bb.b);
        EXPECT_EQ(a != b, ba.b != bb.b);
        EXPECT_EQ(a ^ b, (B{ba.b ^ bb.b}).value());
        EXPECT_EQ(a | b, (B{ba.b | bb.b}).value());
        EXPECT_EQ(a & b, (B{ba.b & bb.b}).value());
        EXPECT_EQ(~a, (B{~ba.b}).value());

        // Shift counts stay below the width; a shift by the full width or more is not covered
        // here.
        const int n = static_cast<int>(rng() % (64 * N));
        EXPECT_EQ(a << n, (B{ba.b << n}).value()) << n;
        EXPECT_EQ(a >> n, (B{ba.b >> n}).value()) << n;
        // These are the counts at the word borders and the largest one allowed. For a single word,
        // 64 equals the width and is skipped by the test below.
        for (int edge : {0, 1, 63, 64, static_cast<int>(64 * N - 1)}) {
            if (edge < static_cast<int>(64 * N)) {
                EXPECT_EQ(a << edge, (B{ba.b << edge}).value()) << edge;
                EXPECT_EQ(a >> edge, (B{ba.b >> edge}).value()) << edge;
            }
        }

        // Setting the lowest bit keeps the random divisor from being 0.
        for (std::uint32_t d : {1u, 3u, 4u, 0xFFFFFFFFu, static_cast<std::uint32_t>(rng() | 1)}) {
            const auto [q, r] = ba.divide(d);
            EXPECT_EQ(a / d, q.value()) << d;
            EXPECT_EQ(a % d, r) << d;
        }

        const std::size_t pos = rng() % (32 * N);
        EXPECT_EQ(a[pos], ba.b[2 * pos] + 2 * ba.b[2 * pos + 1]);
    }
}

TYPED_TEST(LargeIntWidth, RevcompMatchesNaiveForEveryK) {
    constexpr std::size_t N = TypeParam::getWordCount();
    std::mt19937_64 rng(100 + N);
    for (std::size_t k = 1; k <= 32 * N; ++k) {
        for (int round = 0; round < 4; ++round) {
            // Bits above 2k are set too: they must not reach the result.
            const TypeParam x = randomValue<N>(rng);
            const TypeParam r = revcomp(x, k);
            ASSERT_EQ(r, naiveRevcomp(x, k)) << "k=" << k;
            // For the largest k the mask covers the whole value, and shifting by the full width is
            // avoided by inverting 0 instead. Otherwise k = 3, for example, gives (1 << 6) - 1 =
            // 63, the lowest three pairs.
            const TypeParam mask = 2 * k == 64 * N ? ~TypeParam(0) : (TypeParam(1) << static_cast<int>(2 * k)) - TypeParam(1);
            // Applying revcomp twice restores the lowest k nucleotides and clears everything above
            // them.
            ASSERT_EQ(revcomp(r, k), x & mask) << "k=" << k;
        }
    }
}

TYPED_TEST(LargeIntWidth, TextSpellsEveryNucleotide) {
    constexpr std::size_t N = TypeParam::getWordCount();
    std::mt19937_64 rng(200 + N);
    const TypeParam x = randomValue<N>(rng);
    const std::string text = x.toString(32 * N);
    ASSERT_EQ(text.size(), 32 * N);
    for (std::size_t j = 0; j < 32 * N; ++j) {
        // The text starts with the highest pair, so character j is position 32 * N - 1 - j; the
        // two-bit code indexes the letters directly.
        EXPECT_EQ(text[j], "ACTG"[x[32 * N - 1 - j]]) << j;
    }
}

TEST(LargeInt, ReverseComplementIsTheByteTableMethod) {
    // Every byte through revcomp_4NT, the byte order reversed, then shifted.
    std::mt19937_64 rng(3);
    for (int round = 0; round < 1000; ++round) {
        const std::uint64_t w = rng();
        std::uint64_t expected = 0;
        for (int b = 0; b < 8; ++b) {
            // The lowest byte is taken first and pushed up by the later ones, so it ends as the
            // highest byte.
            expected = (expected << 8) | revcomp_4NT[(w >> (8 * b)) & 0xFF];
        }
        const std::size_t k = 1 + rng() % 32;
        // expected covers all 32 nucleotides, with the wanted k in its top 2 * k bits. For k = 4
        // the shift is 56 and leaves just the table entry of the lowest byte. As k runs from 1 to
        // 32, the shift lies between 62 and 0 and never reaches 64.
        ASSERT_EQ(revcomp(LargeInt<1>(w), k), LargeInt<1>(expected >> (64 - 2 * k))) << std::hex << w << " k=" << k;
    }
}
