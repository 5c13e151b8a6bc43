#include "tyko/tools/collections/impl/Bloom.hpp"

#include "tyko/system/Exception.hpp"
#include "KmerValues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tyko::core::tools;
using namespace tyko::core::tools::collections::impl;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;

namespace {

using K1 = math::LargeInt<1>;
using K2 = math::LargeInt<2>;

// Every set bit of the filter's array, in increasing order.
template <typename T>
std::set<std::uint64_t> setBits(Bloom<T>& filter) {
    std::set<std::uint64_t> bits;
    const math::NativeInt8* bytes = filter.getBitArray();
    for (std::uint64_t i = 0; i < filter.getBitArraySize(); ++i) {
        for (unsigned b = 0; b < 8; ++b) {
            if (bytes[i].value & (1u << b)) {
                // Bits count from the least significant one of each byte: position 1055 is bit 7
                // of byte 131.
                bits.insert(i * 8 + b);
            }
        }
    }
    return bits;
}

// The factory hands out an object whose reference count is 0; the LocalCounted holds it, so the
// tests need no explicit release.
template <typename T>
LocalCounted<Bloom<T>> create(BloomFactory::Kind kind, std::uint64_t size, std::size_t nbHash) {
    return LocalCounted<Bloom<T>>(BloomFactory::createBloom<T>(kind, size, nbHash));
}

// Catches Exception alone: anything else thrown while the filter is made passes through and fails
// the test. One item type is enough, as the cases vary kind, size and hash count.
std::string refusal(BloomFactory::Kind kind, std::uint64_t size, std::size_t nbHash) {
    try {
        create<K1>(kind, size, nbHash);
    } catch (const Exception& e) {
        return e.getMessage();
    }
    return "";
}

using tyko::test::randomValues;

constexpr BloomFactory::Kind coherent = BloomFactory::BLOOM_CACHE_COHERENT;
constexpr BloomFactory::Kind synchronized = BloomFactory::BLOOM_SYNCHRONIZED;

template <typename T>
class BloomTest : public ::testing::Test {};
TYPED_TEST_SUITE(BloomTest, tyko::test::KmerWidths);

}  // namespace

TEST(Bloom, SeedsAndHashOfTheStoredFormat) {
    // The seeds decide which bits an item sets, so with any other value here a filter stored
    // earlier would give wrong answers when read back.
    const std::uint64_t seeds[10] = {0xFFAA54FFE6E6E6E7, 0x1140AADA557088A4, 0xD69A09CCB88F1EF6, 0xC813F13D4B430F07,
                                     0x98A2BF9E22EA84DE, 0xCB85BF2BC310BF48, 0x00D2996CAD32192D, 0xF82C5E3CFD610266,
                                     0xBD713811C9BB56B0, 0x6480B0A5E33B8906};
    const HashFunctors<math::LargeInt<3>> functors;
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(functors.getSeed(i), seeds[i]) << "seed " << i;
    }
    const HashFunctors<K1> one;
    // These hashes lead to the first positions of the next test: the one for 0x1B is 352 modulo
    // 1000, and modulo 1024 it is 0x150, which is 336.
    EXPECT_EQ(one(K1(0x1B), 0), 0x758D3A9EA8A93D50u);
    EXPECT_EQ(one(K1(0x0123456789ABCDEF), 0), 0x8E31A222D127AFFBu);
}

TEST(Bloom, GoldenPositionsAndSizes) {
    struct Case {
        BloomFactory::Kind kind;
        std::uint64_t size;
        // The sizes follow bits / 8 + 1. The synchronized kind gets 1000 / 8 + 1 = 126 bytes; the
        // coherent kind has 4096 bits more, so (1000 + 4096) / 8 + 1 = 638.
        std::uint64_t bytes;
        std::uint64_t low, high;  // high != 0: a two-word value
        std::vector<std::uint64_t> positions;
    };
    // In the coherent rows the later positions lie at offsets below 4096 from the first, whatever
    // the size: for 0x1B, 1055 - 352 and 4745 - 4042 are both 703. A second word moves the first
    // position, 931 to 921, but not the offsets: 4918 - 931 and 4908 - 921 are both 3987.
    const Case cases[] = {
        {coherent, 1000, 638, 0x1B, 0, {352, 1055, 4408, 2043, 3916, 352, 352}},
        {coherent, 4096, 1025, 0x1B, 0, {4042, 4745, 8098, 5733, 7606, 4042, 4042}},
        {synchronized, 1000, 126, 0x1B, 0, {352, 636, 830, 607, 279, 62, 316}},
        {synchronized, 1024, 129, 0x1B, 0, {336, 660, 814, 79, 191, 390, 876}},
        {coherent, 1000, 638, 0x0123456789ABCDEF, 0, {931, 4918, 4763, 2338, 2590, 2859, 1056}},
        {coherent, 4096, 1025, 0x0123456789ABCDEF, 0, {3491, 7478, 7323, 4898, 5150, 5419, 3616}},
        {synchronized, 1000, 126, 0x0123456789ABCDEF, 0, {931, 78, 912, 211, 109, 393, 38}},
        {synchronized, 1024, 129, 0x0123456789ABCDEF, 0, {1019, 462, 352, 571, 485, 393, 462}},
        {coherent, 1000, 638, 0x0123456789ABCDEF, 1, {921, 4908, 4753, 2328, 2580, 2849, 1046}},
        {synchronized, 1000, 126, 0x0123456789ABCDEF, 1, {921, 447, 236, 757, 134, 910, 335}},
    };
    for (const Case& c : cases) {
        // A set, because hash functions may agree: the first row lists 352 three times, so 7
        // functions set 5 distinct bits.
        const std::set<std::uint64_t> expected(c.positions.begin(), c.positions.end());
        std::set<std::uint64_t> bits;
        std::uint64_t bytes;
        if (c.high == 0) {
            auto filter = create<K1>(c.kind, c.size, 7);
            filter->insert(K1(c.low));
            bits = setBits(*filter);
            bytes = filter->getBitArraySize();
            EXPECT_TRUE(filter->contains(K1(c.low)));
        } else {
            auto filter = create<K2>(c.kind, c.size, 7);
            K2 value(c.low);
            // The constructor fills the low word; the high one has to be set separately.
            value.setWord(1, c.high);
            filter->insert(value);
            bits = setBits(*filter);
            bytes = filter->getBitArraySize();
        }
        EXPECT_EQ(bytes, c.bytes) << "kind " << c.kind << " size " << c.size;
        EXPECT_EQ(bits, expected) << "kind " << c.kind << " size " << c.size << " item " << std::hex << c.low;
    }

    // Bit 4408 is bit 0 of byte 551, bit 4745 bit 1 of byte 593.
    auto small = create<K1>(coherent, 1000, 7);
    small->insert(K1(0x1B));
    EXPECT_EQ(small->getBitArray()[551].value & 1, 1);
    auto large = create<K1>(coherent, 4096, 7);
    large->insert(K1(0x1B));
    EXPECT_EQ(large->getBitArray()[593].value & 2, 2);
}

TEST(Bloom, FirstPositionsStayInTheirRange) {
    // With one hash function only the first position is set: in [0, 999] for
    // a size of 1000, in [0, 4094] for 4096 (4096 + 4096 is a power of two).
    struct Case {
        std::uint64_t size, firstBitRange;
    };
    for (const Case c : {Case{1000, 1000}, Case{4096, 4095}}) {
        auto filter = create<K1>(coherent, c.size, 1);
        // 80000 values over at most 4095 positions make about 20 hits for each, so a position left
        // out by chance is very unlikely.
        for (const K1& v : randomValues<K1>(80000, c.size)) {
            filter->insert(v);
        }
        const std::set<std::uint64_t> bits = setBits(*filter);
        // The two checks work together: if the highest bit is range - 1 and there are range bits,
        // each position from 0 up is set and none lies beyond.
        EXPECT_EQ(*bits.rbegin(), c.firstBitRange - 1) << c.size;
        EXPECT_EQ(bits.size(), c.firstBitRange) << c.size;
    }
}

TEST(Bloom, HashCountZero) {
    auto plain = create<K1>(synchronized, 1000, 0);
    plain->insert(K1(5));
    EXPECT_TRUE(setBits(*plain).empty());
    EXPECT_TRUE(plain->contains(K1(12345)));  // no bit to test

    auto block = create<K1>(coherent, 1000, 0);
    // Unlike the plain loop over hash functions, the coherent kind sets and tests its first
    // position even for a count of 0, so an empty filter answers false and 0x1B sets bit 352.
    EXPECT_FALSE(block->contains(K1(0x1B)));
    block->insert(K1(0x1B));
    EXPECT_EQ(setBits(*block), (std::set<std::uint64_t>{352}));
    EXPECT_TRUE(block->contains(K1(0x1B)));
}

TEST(Bloom, RefusesSizesAndHashCountsOutsideTheFormat) {
    const std::string zero = "Bloom filter of 0 bits refused";
    EXPECT_EQ(refusal(synchronized, 0, 3), zero);
    EXPECT_EQ(refusal(coherent, 0, 3), zero);
    EXPECT_EQ(refusal(synchronized, 1000, 11), "Bloom filter with 11 hash functions refused (at most 10)");
    EXPECT_EQ(refusal(coherent, 1000, 21), "Bloom filter with 21 hash functions refused (at most 20)");
    // Together with the refusals above, these pin both limits from each side: 10 passes and 11
    // does not, 20 passes and 21 does not.
    EXPECT_EQ(refusal(synchronized, 1000, 10), "");
    EXPECT_EQ(refusal(coherent, 1000, 20), "");
    EXPECT_EQ(refusal(synchronized, 1, 3), "");
    // Calling the constructors directly shows that they refuse by themselves, without the factory.
    EXPECT_THROW(Bloom<K1>(0, 1), Exception);
    EXPECT_THROW(Bloom<K1>(8, 11), Exception);
    EXPECT_THROW(BloomCacheCoherent<K1>(1000, 3, 31), Exception);
    EXPECT_THROW(BloomCacheCoherent<K1>(1, 3, 0), Exception);  // 1 + 1 bits leave no first position
    // The size is 2^64 - 101. Adding the 4096 extra bits would wrap around to 3995 and give a tiny
    // array for a huge range of positions, so the sum must be checked for overflow.
    EXPECT_THROW(BloomCacheCoherent<K1>(~std::uint64_t{0} - 100, 3), Exception);
}

TEST(Bloom, FactoryChoosesTheKind) {
    auto block = create<K1>(coherent, 1000, 3);
    EXPECT_NE(dynamic_cast<BloomCacheCoherent<K1>*>(block.get()), nullptr);
    // Kinds other than the coherent one are not refused but give the synchronized filter, even -1.
    for (int kind : {0, 2, -1}) {
        auto other = create<K1>(static_cast<BloomFactory::Kind>(kind), 1000, 3);
        EXPECT_NE(dynamic_cast<BloomSynchronized<K1>*>(other.get()), nullptr) << kind;
        EXPECT_EQ(dynamic_cast<BloomCacheCoherent<K1>*>(other.get()), nullptr) << kind;
    }
    Bloom<K1>* fresh = BloomFactory::createBloom<K1>(coherent, 1000, 3);
    // The caller receives an object nobody has counted yet. Without a LocalCounted around it, the
    // forget below has to release it.
    EXPECT_EQ(dynamic_cast<tyko::core::system::SmartPointer*>(fresh)->getRefCount(), 0);
    fresh->forget();
}

TYPED_TEST(BloomTest, NoFalseNegativesAndStoredBytesAnswerAlike) {
    using T = TypeParam;
    const std::vector<T> inserted = randomValues<T>(2000, 1);
    const std::vector<T> others = randomValues<T>(2000, 2);
    for (const BloomFactory::Kind kind : {synchronized, coherent}) {
        auto filter = create<T>(kind, 20000, 7);
        for (const T& v : others) {
            EXPECT_FALSE(filter->contains(v));  // a new filter holds nothing
        }
        filter->insert(inserted, 0);  // the Bag face: one insert per item
        // Reload: the stored bytes copied into a new filter of the same shape.
        auto reloaded = create<T>(kind, 20000, 7);
        ASSERT_EQ(reloaded->getBitArraySize(), filter->getBitArraySize());
        // Copying bytes works only between filters of equal kind, size and hash count, since all
        // three decide where an item's bits lie. The size check before it keeps the copy within
        // both arrays.
        std::memcpy(reloaded->getBitArray(), filter->getBitArray(), filter->getBitArraySize());

        std::size_t falsePositives = 0;
        for (const T& v : inserted) {
            EXPECT_TRUE(filter->contains(v));
            EXPECT_TRUE(reloaded->contains(v));
        }
        for (const T& v : others) {
            // Compared with the original's answer, not with false: an item never inserted may be a
            // false positive, but then it must be one in both filters.
            EXPECT_EQ(reloaded->contains(v), filter->contains(v));
            falsePositives += filter->contains(v);
        }
        // 20000 bits for 2000 items is 10 bits per item; with 7 hash functions theory gives a rate
        // near 1 percent, so the limit of 200 leaves ample room.
        EXPECT_LT(falsePositives, others.size() / 10) << "kind " << kind;

        // Asked many at once (a count that is not a multiple of a group),
        // each item answers as alone; the false positives are among them.
        std::vector<T> mixed(inserted.begin(), inserted.begin() + 1001);
        // 1001 inserted values and 2000 others make 3001, an odd count.
        mixed.insert(mixed.end(), others.begin(), others.end());
        // Not a std::vector<bool>, which packs its bits and has no bool array to pass on.
        std::unique_ptr<bool[]> found(new bool[mixed.size()]);
        filter->containsMany(mixed.data(), mixed.size(), found.get());
        for (std::size_t i = 0; i < mixed.size(); ++i) {
            ASSERT_EQ(found[i], filter->contains(mixed[i])) << "kind " << kind << ", item " << i;
        }
    }
}

TYPED_TEST(BloomTest, ConcurrentInsertsLoseNoBit) {
    using T = TypeParam;
    // Few bits and many items: threads keep hitting the same bytes.
    const std::vector<T> values = randomValues<T>(40000, 3);
    for (const BloomFactory::Kind kind : {synchronized, coherent}) {
        auto serial = create<T>(kind, 4000, 5);
        serial->insert(values.data(), values.size());
        auto shared = create<T>(kind, 4000, 5);
        std::vector<std::thread> threads;
        const std::size_t nbThreads = 4;
        for (std::size_t t = 0; t < nbThreads; ++t) {
            threads.emplace_back([&, t] {
                // Thread t takes items t, t + 4, t + 8 and so on, so each value is inserted
                // exactly once and neighbouring values go to different threads.
                for (std::size_t i = t; i < values.size(); i += nbThreads) {
                    shared->insert(values[i]);
                }
            });
        }
        // The array may be read only after the joins, which make the threads' writes complete and
        // visible.
        for (std::thread& th : threads) {
            th.join();
        }
        // Inserting only sets bits, so the order of the items does not matter and the bytes must
        // equal those of the serial filter.
        EXPECT_EQ(std::memcmp(shared->getBitArray(), serial->getBitArray(), serial->getBitArraySize()), 0)
            << "kind " << kind;
    }
}

TEST(Bloom, PlainKindSetsTheSynchronizedBits) {
    Bloom<K1> plain(1000, 7);
    auto synced = create<K1>(synchronized, 1000, 7);
    for (const K1& v : randomValues<K1>(50, 4)) {
        plain.insert(v);
        synced->insert(v);
        EXPECT_TRUE(plain.contains(v));
    }
    // Plain and synchronized filters differ in how they write a bit, not in which one, so equal
    // size and hash count give equal positions.
    EXPECT_EQ(setBits(plain), setBits(*synced));
    plain.flush();  // nothing pending
}

// The bulk calls keep items in flight in a ring: every length around its
// depth (none, fewer than in flight, exactly as many, one more) and every
// hash count must give the bits and answers of one call per item.
TEST(Bloom, BulkCallsEqualOneCallPerItem) {
    const std::vector<K1> values = randomValues<K1>(100, 5);
    const std::vector<K1> probes = randomValues<K1>(100, 6);
    // 1 leaves no position after the first, and 20 is the highest count this kind accepts.
    for (const std::size_t nbHash : {1, 2, 7, 20}) {
        // 33 and 100 go through several groups of 8 or 16 and still leave a remainder; 0 must set
        // nothing and answer nothing.
        for (const std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 33, 100}) {
            auto single = create<K1>(coherent, 3000, nbHash);
            auto bulk = create<K1>(coherent, 3000, nbHash);
            for (std::size_t i = 0; i < n; ++i) {
                single->insert(values[i]);
            }
            bulk->insert(values.data(), n);
            ASSERT_EQ(setBits(*bulk), setBits(*single)) << nbHash << " hashes, " << n << " values";

            // Half inserted, half not: both answers occur.
            std::vector<K1> asked(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2));
            // n - n / 2 takes up the odd item: for n = 7, three inserted values are followed by
            // four probes.
            asked.insert(asked.end(), probes.begin(), probes.begin() + static_cast<std::ptrdiff_t>(n - n / 2));
            std::unique_ptr<bool[]> found(new bool[n + 1]);
            found[n] = true;  // a guard: nothing past the n answers is written
            bulk->containsMany(asked.data(), n, found.get());
            for (std::size_t i = 0; i < n; ++i) {
                // The reference is contains on the same filter, because a probe may be a false
                // positive and must then be one in both calls.
                ASSERT_EQ(found[i], bulk->contains(asked[i])) << nbHash << " hashes, item " << i << " of " << n;
            }
            EXPECT_TRUE(found[n]);
        }
    }
}

// A query answers whether every bit the item's insert would set is set,
// whichever bit is clear. Over a filter three quarters full of random bits
// plus some inserted items, each answer is checked against the bits set by
// inserting the item alone into an empty filter.
TEST(Bloom, QueriesAnswerWhetherAllOfTheItemsBitsAreSet) {
    const std::vector<K1> probes = randomValues<K1>(300, 8);
    for (const std::size_t nbHash : {0, 1, 7, 20}) {
        for (const std::uint64_t size : {3000, 100000}) {
            auto filter = create<K1>(coherent, size, nbHash);
            std::mt19937_64 random(size + nbHash);
            math::NativeInt8* bytes = filter->getBitArray();
            for (std::uint64_t i = 0; i < filter->getBitArraySize(); ++i) {
                bytes[i].value = static_cast<std::uint8_t>(random() | random());
            }
            for (std::size_t i = 0; i < probes.size(); i += 3) {
                filter->insert(probes[i]);
            }
            const std::set<std::uint64_t> bits = setBits(*filter);
            std::unique_ptr<bool[]> found(new bool[probes.size()]);
            filter->containsMany(probes.data(), probes.size(), found.get());
            std::size_t nbFound = 0;
            for (std::size_t i = 0; i < probes.size(); ++i) {
                auto alone = create<K1>(coherent, size, nbHash);
                alone->insert(probes[i]);
                const std::set<std::uint64_t> own = setBits(*alone);
                const bool expected = std::includes(bits.begin(), bits.end(), own.begin(), own.end());
                ASSERT_EQ(filter->contains(probes[i]), expected) << nbHash << " hashes, size " << size << ", item " << i;
                ASSERT_EQ(found[i], expected) << nbHash << " hashes, size " << size << ", item " << i;
                nbFound += expected;
            }
            // Both answers occur; with few bits to test, also beyond the
            // inserted third.
            if (nbHash <= 7) {
                EXPECT_GT(nbFound, probes.size() / 3) << nbHash << " hashes, size " << size;
            }
            EXPECT_LT(nbFound, probes.size()) << nbHash << " hashes, size " << size;
        }
    }
}

// The bulk insert groups a chunk's items by the region of the array their
// first bit is in, and sets them under that region's lock. Threads inserting
// at once, in calls longer and shorter than a chunk, over a filter of several
// regions (among so many items some have bits in two of them), set the bits
// of one insert per item.
TEST(Bloom, ConcurrentBulkInsertsOverRegionsEqualOneInsertPerItem) {
    const std::vector<K1> values = randomValues<K1>(300000, 7);
    const std::uint64_t size = std::uint64_t{1} << 26;
    auto serial = create<K1>(coherent, size, 7);
    for (const K1& v : values) {
        serial->insert(v);
    }
    auto shared = create<K1>(coherent, size, 7);
    const std::size_t pieces[] = {50000, 1, 32768, 777, 40000};
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    for (std::size_t from = 0, k = 0; from < values.size(); ++k) {
        const std::size_t n = std::min(pieces[k % 5], values.size() - from);
        calls.emplace_back(from, n);
        from += n;
    }
    std::vector<std::thread> threads;
    const std::size_t nbThreads = 4;
    for (std::size_t t = 0; t < nbThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t c = t; c < calls.size(); c += nbThreads) {
                shared->insert(&values[calls[c].first], calls[c].second);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    ASSERT_EQ(shared->getBitArraySize(), serial->getBitArraySize());
    EXPECT_EQ(std::memcmp(shared->getBitArray(), serial->getBitArray(), serial->getBitArraySize()), 0);
    for (const K1& v : values) {
        ASSERT_TRUE(shared->contains(v));
    }
}
