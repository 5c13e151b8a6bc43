/*
 * Checks how text becomes k-mers coded at two bits per nucleotide (A 0, C 1, T 2, G 3, the first
 * nucleotide in the highest bits), and how these are reversed, extended and turned back into text.
 * The tests on fixed sequences compare small k-mers with numbers worked out by hand; the typed
 * tests at the end repeat the arithmetic on random k-mers of every span, against slow versions
 * written out in place. Helpers put one text into the three encodings of Data, so that results can
 * be compared across them, and another turns a thrown error into its text.
 */
#include "tyko/kmer/Model.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace tyko::core::kmer;
using namespace tyko::core::kmer::impl;
using tyko::core::system::Exception;
using tyko::core::tools::misc::Data;

namespace {

using Model32 = Kmer<32>::Model;
using Type32 = Kmer<32>::Type;

Data ascii(const std::string& letters) {
    Data data(static_cast<std::int32_t>(letters.size()));
    // memcpy needs valid pointers even for zero bytes, so an empty text skips the copy.
    if (!letters.empty()) {
        std::memcpy(data.getBuffer(), letters.data(), letters.size());
    }
    return data;
}

// One code per byte.
Data integerCodes(const std::string& letters) {
    Data data(static_cast<std::int32_t>(letters.size()), Data::ENCODING_INTEGER);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // Bits 1 and 2 of the ASCII letter are its code: 'A' (0x41) gives 0, 'C' (0x43) 1, 'T'
        // (0x54) 2 and 'G' (0x47) 3.
        data.getBuffer()[i] = static_cast<char>((letters[i] >> 1) & 3);
    }
    return data;
}

// Four codes per byte, the first in bits 7-6; the size counts nucleotides
// (the buffer holds at least that many bytes).
Data packed(const std::string& letters) {
    Data data(static_cast<std::int32_t>(letters.size()), Data::ENCODING_BINARY);
    // The codes are ORed in below, so every byte has to start at zero.
    std::memset(data.getBuffer(), 0, letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const int code = (letters[i] >> 1) & 3;
        // For "ACGT" the shifts are 6, 4, 2 and 0 and the codes 0, 1, 3 and 2, which makes the
        // byte 0b00011110, or 30: the same number as the 4-mer's value.
        data.getBuffer()[i / 4] = static_cast<char>(data.getBuffer()[i / 4] | (code << (2 * (3 - i % 4))));
    }
    return data;
}

// The generator's output is fixed by the standard for a given seed, and the plain remainder,
// unlike a library distribution, keeps the letters the same on every platform.
std::string randomLetters(std::mt19937_64& rng, std::size_t n) {
    std::string s(n, 'A');
    for (char& c : s) {
        c = "ACTG"[rng() % 4];
    }
    return s;
}

// Only Exception is caught: any other type escapes and fails the test. The text for a call that
// throws nothing lets one comparison cover both outcomes.
std::string message(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.getMessageText();
    }
    return "(no exception)";
}

// The range constructor builds a Type32 from each number, so expected values can be written as
// plain integers.
std::vector<Type32> values(std::initializer_list<std::uint64_t> list) {
    return std::vector<Type32>(list.begin(), list.end());
}

}  // namespace

TEST(KmerModel, NucleotideTables) {
    const std::pair<Nucleotide, char> letters[] = {{NT_A, 'A'}, {NT_C, 'C'}, {NT_T, 'T'}, {NT_G, 'G'}, {NT_N, 'N'}};
    for (auto [nt, letter] : letters) {
        // The argument is a Nucleotide, so this is the library's overload, not the helper above
        // that takes a string.
        EXPECT_EQ(ascii(nt), letter);
    }
    EXPECT_EQ(reverse(NT_A), NT_T);
    EXPECT_EQ(reverse(NT_C), NT_G);
    EXPECT_EQ(reverse(NT_T), NT_A);
    EXPECT_EQ(reverse(NT_G), NT_C);
    EXPECT_EQ(reverse(NT_N), NT_N);
    // Two bits leave no room for a fifth code, so N shares 3 with G here, although NT_N above
    // keeps its own letter and is its own complement.
    const std::pair<char, int> codes[] = {{'A', 0}, {'a', 0}, {'C', 1}, {'c', 1}, {'T', 2}, {'t', 2},
                                          {'G', 3}, {'g', 3}, {'N', 3}, {'n', 3}};
    for (auto [letter, code] : codes) {
        EXPECT_EQ(Model32::NT2int(letter), code) << letter;
    }
    // A byte with its top bit set has to come back negative, not as 255.
    EXPECT_EQ(Model32::NTidentity(static_cast<char>(-1)), -1);
}

TEST(KmerModel, SeedValuesInEveryMode) {
    struct Case {
        const char* seq;
        std::size_t k;
        std::uint64_t forward, reverse, canonical;
        const char* text;
    };
    // ACGT has codes 0, 1, 3, 2, so 0*64 + 1*16 + 3*4 + 2 = 30, and is its own reverse complement.
    // GGGG is 255 and its reverse complement CCCC is 85, so there the canonical value, the smaller
    // one, is that of the other strand.
    const Case cases[] = {
        {"ACGT", 4, 30, 30, 30, "ACGT"},   {"acgt", 4, 30, 30, 30, "ACGT"},
        {"AAAA", 4, 0, 170, 0, "AAAA"},    {"GGGG", 4, 255, 85, 85, "GGGG"},
        {"ACGTN", 5, 123, 286, 123, "ACGTG"},  // N reads as G; the reverse complement is CACGT
    };
    for (const Case& c : cases) {
        const Model32 model(c.k, KMER_CANONICAL);
        EXPECT_EQ(model.codeSeed(c.seq, Data::ENCODING_ASCII, KMER_FORWARD), Type32(c.forward)) << c.seq;
        EXPECT_EQ(model.codeSeed(c.seq, Data::ENCODING_ASCII, KMER_REVERSE_COMPLEMENT), Type32(c.reverse)) << c.seq;
        EXPECT_EQ(model.codeSeed(c.seq, Data::ENCODING_ASCII, KMER_CANONICAL), Type32(c.canonical)) << c.seq;
        // With no mode given, the model's own applies, here the canonical one.
        EXPECT_EQ(model.codeSeed(c.seq, Data::ENCODING_ASCII), Type32(c.canonical)) << c.seq;
        // An unknown mode gives the canonical value.
        EXPECT_EQ(model.codeSeed(c.seq, Data::ENCODING_ASCII, static_cast<KmerMode>(3)), Type32(c.canonical)) << c.seq;
        EXPECT_EQ(model.toString(Type32(c.forward)), c.text);
    }
    const Model32 four(4, KMER_CANONICAL);
    const auto [value, isForward] = four.getKmer(ascii("ACGT"), 0);
    EXPECT_EQ(value, Type32(30));
    EXPECT_FALSE(isForward);  // its own reverse complement
    // Forward mode takes the strand as read, so its flag is true. In canonical mode the flag is
    // true only when the forward value is strictly the smaller, which 255 against 85 is not.
    EXPECT_EQ(four.getKmer(ascii("AAAA"), 0, KMER_FORWARD), std::make_pair(Type32(0), true));
    EXPECT_EQ(four.getKmer(ascii("GGGG"), 0, KMER_CANONICAL), std::make_pair(Type32(85), false));
    EXPECT_EQ(four.toString(Type32(30) + (Type32(1) << 20)), "ACGT");  // bits above 2k are ignored
}

TEST(KmerModel, Successors) {
    const Model32 model(4, KMER_CANONICAL);
    const Type32 acgt(30);
    // Appending A drops the leading A: CGTA has codes 1, 3, 2, 0, hence 64 + 48 + 8 = 120. Its
    // reverse complement TACG is 128 + 0 + 4 + 3 = 135, so the canonical successor stays 120.
    EXPECT_EQ(model.codeSeedRight(acgt, 'A', Data::ENCODING_ASCII, KMER_FORWARD), Type32(120));
    EXPECT_EQ(model.codeSeedRight(acgt, 'A', Data::ENCODING_ASCII, KMER_CANONICAL), Type32(120));
    EXPECT_EQ(model.codeSeedRight(acgt, 'A', Data::ENCODING_ASCII, KMER_REVERSE_COMPLEMENT), Type32(135));
    EXPECT_EQ(model.codeSeedRight(acgt, 0, Data::ENCODING_INTEGER), Type32(120));
    EXPECT_EQ(model.codeSeedRight(acgt, 4, Data::ENCODING_INTEGER), Type32(120));  // codes are masked
}

TEST(KmerModel, SizeLimitsAtEveryWordEdge) {
    struct Case {
        std::size_t span, k;
        const char* error;  // null: accepted
    };
    // Each span accepts k up to span - 1. At k = span the nucleotides would fill the type's bits
    // exactly (32 * 2 = 64), and that is already refused.
    const Case cases[] = {
        {32, 31, nullptr},
        {32, 32, "Type 'LargeInt<1>' has too low precision (64 bits) for the required 32 kmer size"},
        {64, 32, nullptr},
        {64, 33, nullptr},
        {64, 63, nullptr},
        {64, 64, "Type 'LargeInt<2>' has too low precision (128 bits) for the required 64 kmer size"},
        {96, 65, nullptr},
        {96, 95, nullptr},
        {96, 96, "Type 'LargeInt<3>' has too low precision (192 bits) for the required 96 kmer size"},
        {128, 97, nullptr},
        {128, 127, nullptr},
        {128, 128, "Type 'LargeInt<4>' has too low precision (256 bits) for the required 128 kmer size"},
    };
    for (const Case& c : cases) {
        const std::string got = message([&] {
            // The span is a template argument, so the run-time value has to be mapped to a type.
            // The temporary model exists only to run the constructor's check.
            switch (c.span) {
                case 32: Kmer<32>::Model(c.k, KMER_CANONICAL); break;
                case 64: Kmer<64>::Model(c.k, KMER_CANONICAL); break;
                case 96: Kmer<96>::Model(c.k, KMER_CANONICAL); break;
                default: Kmer<128>::Model(c.k, KMER_CANONICAL); break;
            }
        });
        EXPECT_EQ(got, c.error ? c.error : "(no exception)") << c.span << " " << c.k;
    }
    const Model32 model(31, KMER_FORWARD);
    // Two bits for each of 31 nucleotides: the low 62 bits are set.
    EXPECT_EQ(model.getMask(), Type32((1ull << 62) - 1));
    EXPECT_EQ(model.getKmerSize(), 31u);
    EXPECT_EQ(model.getMode(), KMER_FORWARD);
    EXPECT_EQ(Model32::getSpan(), 32u);
    EXPECT_EQ(Model32::getMemorySize(), 8u);
    EXPECT_EQ(Kmer<64>::Model::getMemorySize(), 16u);
    EXPECT_EQ(Kmer<96>::Model::getMemorySize(), 24u);
    EXPECT_EQ(Kmer<128>::Model::getMemorySize(), 32u);
}

TEST(KmerModel, Failures) {
    const Model32 model(4, KMER_CANONICAL);
    const Data acgt = ascii("ACGT");
    EXPECT_EQ(message([&] { model.codeSeed("ACGT", static_cast<Data::Encoding_e>(3), KMER_FORWARD); }),
              "BAD FORMAT IN codeSeed");
    // getKmer refuses this mode, although codeSeed accepts it.
    EXPECT_EQ(message([&] { model.getKmer(acgt, 0, KMER_REVERSE_COMPLEMENT); }), "BAD KMER MODE");
    // An unknown mode throws here, whereas codeSeed falls back to the canonical value.
    EXPECT_EQ(message([&] { model.codeSeedRight(Type32(30), 'A', Data::ENCODING_ASCII, static_cast<KmerMode>(3)); }),
              "BAD MODE for computing kmer successor");
    Data foreign = ascii("ACGT");
    // The letters and the size stay valid, so the encoding alone causes the two errors below.
    foreign.setEncoding(static_cast<Data::Encoding_e>(7));
    EXPECT_EQ(message([&] { model.getKmer(foreign, 0, KMER_FORWARD); }), "BAD FORMAT IN codeSeed");
    std::vector<Type32> kmers;
    EXPECT_EQ(message([&] { model.build(foreign, kmers); }), "BAD FORMAT IN codeSeed");
}

TEST(KmerModel, GetKmerStaysInsideTheData) {
    const Model32 model(4, KMER_CANONICAL);
    const Data letters = ascii("ACGTAC");
    // The last offset that fits: 2 + 4 = 6 nucleotides.
    EXPECT_EQ(model.getKmer(letters, 2, KMER_FORWARD).first, Type32(0b1110'0001));  // GTAC
    EXPECT_EQ(message([&] { model.getKmer(letters, 3); }),
              "K-mer of size 4 at offset 3 runs past the end of the data (6 nucleotides)");
    EXPECT_EQ(message([&] { model.getKmer(letters, 1000000); }),
              "K-mer of size 4 at offset 1000000 runs past the end of the data (6 nucleotides)");

    // Packed data: the offset counts bytes, four nucleotides each.
    const Data twelve = packed("ACGTACGTACGT");
    // Byte 2 starts at nucleotide 8, the third ACGT; byte 3 would start at 12, the end of the
    // data.
    EXPECT_EQ(model.getKmer(twelve, 2, KMER_FORWARD).first, Type32(30));
    EXPECT_EQ(message([&] { model.getKmer(twelve, 3); }),
              "K-mer of size 4 at offset 3 runs past the end of the data (12 nucleotides)");
    // Four times 2^62 is 2^64, which wraps to 0 in 64 bits: a check that multiplied the offset
    // first would accept it.
    EXPECT_EQ(message([&] { model.getKmer(twelve, std::size_t{1} << 62); }),
              "K-mer of size 4 at offset 4611686018427387904 runs past the end of the data (12 nucleotides)");
    EXPECT_EQ(message([&] { model.getKmer(Data(), 0); }),
              "K-mer of size 4 at offset 0 runs past the end of the data (0 nucleotides)");
}

TEST(KmerModel, BuildWorkedSequences) {
    struct Case {
        const char* seq;
        std::vector<Type32> forward, canonical;
    };
    // GGGC is 253 and its reverse complement GCCC is 213, so the two lists differ there; GGCC, its
    // own reverse complement, is 245 in both.
    const Case cases[] = {
        {"ACGTA", values({30, 120}), values({30, 120})},
        {"GGGGCC", values({255, 253, 245}), values({85, 213, 245})},
        {"TTTTAC", values({170, 168, 161}), values({0, 128, 161})},
    };
    const Model32 model(4, KMER_CANONICAL);
    for (const Case& c : cases) {
        for (const Data& data : {ascii(c.seq), integerCodes(c.seq), packed(c.seq)}) {
            std::vector<Type32> kmers;
            ASSERT_TRUE(model.build(data, kmers, KMER_FORWARD));
            EXPECT_EQ(kmers, c.forward) << c.seq << " encoding " << data.getEncoding();
            // The vector still holds the forward values: build replaces the content and does not
            // append.
            ASSERT_TRUE(model.build(data, kmers));
            EXPECT_EQ(kmers, c.canonical) << c.seq << " encoding " << data.getEncoding();
        }
    }
}

TEST(KmerModel, BuildShortSequencesAndModes) {
    const Model32 model(4, KMER_CANONICAL);
    std::vector<Type32> kmers = values({7, 7});
    EXPECT_FALSE(model.build(ascii("ACG"), kmers));
    EXPECT_EQ(kmers, values({7, 7}));  // untouched
    EXPECT_FALSE(model.build(ascii(""), kmers));
    EXPECT_FALSE(model.build(ascii("ACG"), kmers, KMER_REVERSE_COMPLEMENT));  // too short: no throw
    ASSERT_TRUE(model.build(ascii("ACGT"), kmers));
    EXPECT_EQ(kmers, values({30}));
    // The same mode passed with "ACG" above, so the length is tested before the mode.
    EXPECT_EQ(message([&] { model.build(ascii("ACGTA"), kmers, KMER_REVERSE_COMPLEMENT); }), "BAD KMER MODE");

    // Codes above 3 in one-code-per-byte data read as their low two bits.
    Data stray(6, Data::ENCODING_INTEGER);
    // The low two bits read 0, 1, 2, 3, 3, 1, which is ACTGGC.
    std::memcpy(stray.getBuffer(), "\x04\x05\x06\x07\xFF\x0D", 6);
    ASSERT_TRUE(model.build(stray, kmers));
    std::vector<Type32> expected;
    ASSERT_TRUE(model.build(integerCodes("ACTGGC"), expected));
    EXPECT_EQ(kmers, expected);
}

TEST(KmerModel, IteratorOverASequence) {
    const Model32 model(4, KMER_CANONICAL);
    auto* it = new Model32::Iterator(model);
    it->use();
    it->first();
    // Before any data is set, the iterator is already at its end.
    EXPECT_TRUE(it->isDone());
    it->setData(ascii("GGGGCC"));
    std::vector<Type32> seen;
    for (it->first(); !it->isDone(); it->next()) {
        seen.push_back(it->item());
    }
    EXPECT_EQ(seen, values({85, 213, 245}));
    // build leaves its vector untouched on short data, so the iterator must drop the three earlier
    // values itself.
    it->setData(ascii("GGG"));  // shorter than k, after a longer one
    it->first();
    EXPECT_TRUE(it->isDone());
    it->forget();

    const Model32 reverseModel(4, KMER_REVERSE_COMPLEMENT);
    Model32::Iterator reversed(reverseModel);
    // The mode is refused when data arrives, not when the iterator is constructed.
    EXPECT_EQ(message([&] { reversed.setData(ascii("ACGTA")); }), "BAD KMER MODE");
}

TEST(KmerModel, NeighboursInTheirFixedOrder) {
    struct Case {
        const char* seq;
        std::vector<Type32> neighbours;
    };
    // For each appended code 0 to 3 comes the successor of the source, then that of its reverse
    // complement. From AAAA, code 0 gives AAAA (0), then TTTA (168), whose reverse complement TAAA
    // (128) is smaller. Duplicates stay: ACGT is its own reverse complement, so its values come in
    // pairs.
    const Case cases[] = {
        {"AAAA", values({0, 128, 1, 169, 2, 0, 3, 64})},
        {"ACGT", values({120, 120, 121, 121, 7, 7, 71, 71})},
        {"ACGA", values({112, 120, 113, 121, 39, 7, 103, 71})},
    };
    // The model's mode does not matter: neighbours are always canonical.
    for (KmerMode mode : {KMER_CANONICAL, KMER_FORWARD}) {
        const Model32 model(4, mode);
        Model32::NeighborIterator it(model);
        std::vector<Type32> before;
        for (it.first(); !it.isDone(); it.next()) {
            before.push_back(it.item());
        }
        // Without a source there are still eight items, all default values.
        EXPECT_EQ(before, std::vector<Type32>(8));

        for (const Case& c : cases) {
            const Type32 source = model.codeSeed(c.seq, Data::ENCODING_ASCII, KMER_FORWARD);
            std::vector<Type32> called;
            model.iterateNeighbors(source, [&called](const Type32& v) { called.push_back(v); });
            EXPECT_EQ(called, c.neighbours) << c.seq;

            it.setSource(source);
            std::vector<Type32> iterated;
            for (it.first(); !it.isDone(); it.next()) {
                iterated.push_back(it.item());
            }
            EXPECT_EQ(iterated, c.neighbours) << c.seq;
        }
    }
}

TEST(KmerModel, PackedAndIntegerDataMatchLettersAtEveryOffset) {
    std::mt19937_64 rng(5);
    const std::string letters = randomLetters(rng, 203);
    // An odd k has no k-mer equal to its own reverse complement, so the strand flag below is never
    // decided by a tie.
    const Model32 model(13, KMER_CANONICAL);
    const Data text = ascii(letters), codes = integerCodes(letters), bits = packed(letters);
    for (KmerMode mode : {KMER_FORWARD, KMER_CANONICAL}) {
        std::vector<Type32> fromText, fromCodes, fromBits;
        ASSERT_TRUE(model.build(text, fromText, mode));
        ASSERT_TRUE(model.build(codes, fromCodes, mode));
        ASSERT_TRUE(model.build(bits, fromBits, mode));
        EXPECT_EQ(fromCodes, fromText);
        EXPECT_EQ(fromBits, fromText);
        // pos counts packed bytes, so only every fourth k-mer of the text can be reached, from 0
        // to 4 * 47 = 188.
        for (std::size_t pos = 0; 4 * pos + 13 <= letters.size(); ++pos) {
            const auto [value, isForward] = model.getKmer(bits, pos, mode);
            const Type32 forward = model.codeSeed(letters.data() + 4 * pos, Data::ENCODING_ASCII, KMER_FORWARD);
            EXPECT_EQ(value, fromText[4 * pos]) << pos;
            EXPECT_EQ(isForward, mode == KMER_FORWARD || forward < model.reverse(forward)) << pos;
        }
    }
}

template <typename T>
class KmerSpan : public ::testing::Test {};
using Spans = ::testing::Types<Kmer<32>, Kmer<64>, Kmer<96>, Kmer<128>>;
// Each TYPED_TEST below is compiled and run once per type in Spans, with TypeParam standing for
// that Kmer.
TYPED_TEST_SUITE(KmerSpan, Spans);

TYPED_TEST(KmerSpan, ReverseMatchesNaiveAndRollingMatchesFull) {
    using Model = typename TypeParam::Model;
    using Type = typename TypeParam::Type;
    constexpr std::size_t span = Model::getSpan();
    std::mt19937_64 rng(span);
    const std::string letters = randomLetters(rng, span + 40);
    const Data data = ascii(letters);
    for (std::size_t k = 1; k < span; ++k) {
        const Model model(k, KMER_CANONICAL);

        Type value;
        for (std::size_t w = 0; w < Type::getWordCount(); ++w) {
            value.setWord(w, rng());
        }
        // The random words fill the whole type; bits above 2k are not part of a k-mer and must be
        // cleared first.
        value = value & model.getMask();
        Type naive(0);
        for (std::size_t i = 0; i < k; ++i) {
            // Nucleotides are taken from the lowest up and pushed in from the right, which
            // reverses them, and ^ 2 swaps A with T and C with G. For AC (1) at k = 2: 3, then 3 *
            // 4 + 2 = 14, which is GT.
            naive = (naive << 2) + Type(static_cast<std::uint64_t>(value[i] ^ 2));
        }
        ASSERT_EQ(model.reverse(value), naive) << "k=" << k;
        ASSERT_EQ(model.toString(naive).size(), k);

        std::vector<Type> forward, canonical;
        ASSERT_TRUE(model.build(data, forward, KMER_FORWARD));
        ASSERT_TRUE(model.build(data, canonical, KMER_CANONICAL));
        ASSERT_EQ(forward.size(), letters.size() - k + 1);
        for (std::size_t i = 0; i < forward.size(); ++i) {
            // Each k-mer of the sequence is coded again from its own letters, so an error carried
            // from one position to the next would show.
            const Type seed = model.codeSeed(letters.data() + i, Data::ENCODING_ASCII, KMER_FORWARD);
            ASSERT_EQ(forward[i], seed) << "k=" << k << " i=" << i;
            const Type full = model.reverse(seed);
            ASSERT_EQ(canonical[i], seed <= full ? seed : full) << "k=" << k << " i=" << i;
        }
    }
}

// The neighbours share one reverse complement: each must still be the
// smaller of a successor (of the source or of its reverse complement) and
// that successor's own reverse complement, for every k of every span.
TYPED_TEST(KmerSpan, NeighboursAreTheCanonicalSuccessorsOfBothStrands) {
    using Model = typename TypeParam::Model;
    using Type = typename TypeParam::Type;
    constexpr std::size_t span = Model::getSpan();
    std::mt19937_64 rng(span + 2);
    for (std::size_t k = 1; k < span; ++k) {
        const Model model(k, KMER_CANONICAL);
        for (int trial = 0; trial < 20; ++trial) {
            Type source;
            for (std::size_t w = 0; w < Type::getWordCount(); ++w) {
                source.setWord(w, rng());
            }
            source = source & model.getMask();
            std::vector<Type> expected;
            for (int c = 0; c < 4; ++c) {
                // The source comes before its reverse complement within each code, since the
                // comparison below checks the order too.
                for (const Type& strand : {source, model.reverse(source)}) {
                    // The mask removes the nucleotide shifted out at the top. Even at k = span - 1
                    // the shifted value needs 2 * span bits, just what the type has.
                    const Type next = ((strand << 2) | Type(static_cast<std::uint64_t>(c))) & model.getMask();
                    const Type back = model.reverse(next);
                    expected.push_back(next < back ? next : back);
                }
            }
            std::vector<Type> called;
            model.iterateNeighbors(source, [&called](const Type& v) { called.push_back(v); });
            ASSERT_EQ(called, expected) << "k=" << k << " trial=" << trial;
        }
    }
}

TYPED_TEST(KmerSpan, WideKmersKeepEveryNucleotide) {
    using Model = typename TypeParam::Model;
    constexpr std::size_t span = Model::getSpan();
    std::mt19937_64 rng(span + 1);
    const std::string letters = randomLetters(rng, span - 1);
    // The longest k-mer of the span, in forward mode, so that codeSeed without a mode keeps the
    // strand and the text can be compared directly.
    const Model model(span - 1, KMER_FORWARD);
    const auto value = model.codeSeed(letters.data(), Data::ENCODING_ASCII);
    EXPECT_EQ(model.toString(value), letters);
    std::string reversed(letters.rbegin(), letters.rend());
    for (char& c : reversed) {
        c = "ACTG"[((c >> 1) & 3) ^ 2];
    }
    EXPECT_EQ(model.toString(model.reverse(value)), reversed);
}
