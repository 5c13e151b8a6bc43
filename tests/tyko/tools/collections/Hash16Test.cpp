#include "tyko/tools/collections/impl/Hash16.hpp"

#include "tyko/system/Exception.hpp"
#include "KmerValues.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tyko::core::tools;
using collections::impl::Hash16;
using misc::impl::Pool;
using tyko::core::system::Exception;

namespace {

using K1 = math::LargeInt<1>;

// The first keys whose slot in a table of `nbSlots` slots is `slot`.
std::vector<K1> keysInSlot(std::uint64_t nbSlots, std::uint64_t slot, std::size_t n) {
    return tyko::test::firstValues(n, [&](const K1& v) { return (hash1(v, 0) & (nbSlots - 1)) == slot; });
}

template <typename T>
class Hash16Test : public ::testing::Test {};
TYPED_TEST_SUITE(Hash16Test, tyko::test::KmerWidths);

}  // namespace

TEST(Hash16, SizingFromTheBudget) {
    struct Case {
        std::uint64_t megabytes;
        std::uint64_t nbSlots;
        std::uint64_t maxItems1, maxItems2, maxItems4;  // for LargeInt<1>, <2> (and <3>), <4>
    };
    const std::uint64_t poolCapacity = 1023ull << 22;
    const Case cases[] = {
        {0, 1, 0, 0, 0},  // must not take the logarithm of 0
        {1, 1ull << 15, 52428, 26214, 20971},
        {2, 1ull << 16, 104857, 52428, 41943},
        {640, 1ull << 24, 33554432, 16777216, 13421772},
        {641, 1ull << 25, 33606860, 16803430, 13442744},
        {1000, 1ull << 25, 52428800, 26214400, 20971520},
        {20480, 1ull << 29, 1073741824, 536870912, 429496729},
        // Above about 81840 MB a one-word table would promise more keys than
        // its pool holds: the limit stops at the pool's capacity.
        {100000, 1ull << 32, poolCapacity, 2621440000, 2097152000},
        {163840, 1ull << 32, poolCapacity, poolCapacity, 3435973836},
    };
    for (const Case& c : cases) {
        const auto one = Hash16<math::LargeInt<1>>::sizing(c.megabytes);
        EXPECT_EQ(one.nbSlots, c.nbSlots) << c.megabytes;
        EXPECT_EQ(one.maxNbItems, c.maxItems1) << c.megabytes;
        EXPECT_EQ(Hash16<math::LargeInt<2>>::sizing(c.megabytes).maxNbItems, c.maxItems2) << c.megabytes;
        EXPECT_EQ(Hash16<math::LargeInt<3>>::sizing(c.megabytes).maxNbItems, c.maxItems2) << c.megabytes;
        EXPECT_EQ(Hash16<math::LargeInt<4>>::sizing(c.megabytes).maxNbItems, c.maxItems4) << c.megabytes;
        EXPECT_EQ(Hash16<math::LargeInt<4>>::sizing(c.megabytes).nbSlots, c.nbSlots) << c.megabytes;
    }
    try {
        Hash16<K1>::sizing(163841);
        FAIL() << "2^33 slots";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "Hash16: max size for this hash is 2^32, but ask for 33");
    }
    EXPECT_THROW(Hash16<K1> table(163841), Exception);
}

TEST(Hash16, BudgetZeroGivesAWorkingOneSlotTable) {
    Hash16<K1> table(0);
    EXPECT_EQ(table.getNbSlots(), 1u);
    EXPECT_EQ(table.getMaxNbItems(), 0u);
    for (std::uint64_t v = 1; v <= 3; ++v) {
        table.insert(K1(v));
    }
    EXPECT_TRUE(table.contains(K1(2)));
    EXPECT_FALSE(table.contains(K1(4)));
    EXPECT_EQ(table.getNbItems(), 3u);
}

TEST(Hash16, CountsKeysAndSharesSlots) {
    Hash16<K1> table(1);
    EXPECT_EQ(table.getNbSlots(), 32768u);
    const std::vector<K1> shared = keysInSlot(table.getNbSlots(), 77, 3);
    table.insert(shared[0]);
    table.insert(shared[0]);
    EXPECT_EQ(table.getNbItems(), 1u);
    EXPECT_EQ(table.getCount(shared[0]), 2u);
    table.insert(shared[1]);
    EXPECT_EQ(table.getNbItems(), 2u);
    EXPECT_TRUE(table.contains(shared[0]));
    EXPECT_TRUE(table.contains(shared[1]));
    EXPECT_FALSE(table.contains(shared[2]));  // same chain, never inserted
    EXPECT_EQ(table.getCount(shared[2]), 0u);
    EXPECT_EQ(table.getCount(shared[1]), 1u);
}

TEST(Hash16, ClearForgetsEverything) {
    Hash16<K1> table(1);
    for (std::uint64_t v = 0; v < 1000; ++v) {
        table.insert(K1(v));
    }
    table.clear();
    EXPECT_EQ(table.getNbItems(), 0u);
    for (std::uint64_t v = 0; v < 1000; ++v) {
        ASSERT_FALSE(table.contains(K1(v))) << v;
    }
    table.insert(K1(5000));
    EXPECT_TRUE(table.contains(K1(5000)));
    EXPECT_EQ(table.getCount(K1(5000)), 1u);
    EXPECT_EQ(table.getNbItems(), 1u);
}

TYPED_TEST(Hash16Test, EveryWordTakesPartInEquality) {
    using T = TypeParam;
    Hash16<T> table(1);
    const std::size_t top = T::getWordCount() - 1;
    for (std::uint64_t w = 0; w < 50; ++w) {
        T v(7);
        v.setWord(top, w);  // for one word: 50 different low words
        table.insert(v);
    }
    EXPECT_EQ(table.getNbItems(), 50u);
    T probe(7);
    probe.setWord(top, 49);
    EXPECT_TRUE(table.contains(probe));
    probe.setWord(top, 50);
    EXPECT_FALSE(table.contains(probe));
    if (top > 0) {
        probe.setWord(top, 3);
        probe.setWord(0, 8);  // right top word, wrong bottom word
        EXPECT_FALSE(table.contains(probe));
    }
}

TEST(Pool, IndexesBlocksAndRefusesWhenFull) {
    // 3 cells a block, 3 block entries: block 0 is null, so 6 cells in all.
    Pool<K1> pool(3, 3);
    EXPECT_EQ(pool.getCapacity(), 6u);
    EXPECT_EQ(pool.getCell(0), nullptr);
    std::vector<std::uint32_t> indices;
    for (int i = 0; i < 6; ++i) {
        indices.push_back(pool.allocateCell());
        pool.getCell(indices.back())->key = K1(static_cast<std::uint64_t>(i));
    }
    // Low 10 bits the block, high bits the position.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{1, (1 << 10) | 1, (2 << 10) | 1, 2, (1 << 10) | 2, (2 << 10) | 2}));
    EXPECT_EQ(pool.getNbBlocks(), 3u);
    EXPECT_EQ(pool.getNbCellsUsed(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pool.indexOfCell(static_cast<std::uint64_t>(i)), indices[static_cast<std::size_t>(i)]);
        EXPECT_EQ(pool.getCell(indices[static_cast<std::size_t>(i)])->key, K1(static_cast<std::uint64_t>(i)));
    }
    try {
        pool.allocateCell();
        FAIL() << "the pool has no block left";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "Internal memory allocator is full!");
    }
    pool.clear();
    EXPECT_EQ(pool.getNbBlocks(), 2u);  // only block 1 stays
    EXPECT_EQ(pool.getNbCellsUsed(), 0u);
    EXPECT_EQ(pool.allocateCell(), 1u);

    EXPECT_THROW(Pool<K1>(1 << 23, 4), Exception);  // positions beyond 22 bits
    EXPECT_THROW(Pool<K1>(4, 1025), Exception);     // block numbers beyond 10 bits
}

TEST(Pool, HandsOutRunsOfCellsAcrossBlocks) {
    // 3 cells a block, 4 block entries: 9 cells. Each row: the run's
    // length, then the cells used and blocks in use after it.
    Pool<K1> pool(3, 4);
    const struct {
        std::uint64_t count, used, blocks;
    } runs[] = {{0, 0, 2}, {2, 2, 2}, {1, 3, 2}, {4, 7, 4}, {2, 9, 4}};
    for (const auto& run : runs) {
        const std::uint64_t first = pool.getNbCellsUsed();
        EXPECT_EQ(pool.allocateCells(run.count), first);
        EXPECT_EQ(pool.getNbCellsUsed(), run.used);
        EXPECT_EQ(pool.getNbBlocks(), run.blocks);
        // Every cell of the run exists and is its own.
        for (std::uint64_t n = first; n < run.used; ++n) {
            pool.getCell(pool.indexOfCell(n))->key = K1(n);
        }
    }
    for (std::uint64_t n = 0; n < 9; ++n) {
        EXPECT_EQ(pool.getCell(pool.indexOfCell(n))->key, K1(n));
    }
    EXPECT_THROW(pool.allocateCells(1), Exception);
    pool.clear();
    // A run beyond the capacity is refused before any block is taken.
    EXPECT_THROW(pool.allocateCells(10), Exception);
    EXPECT_EQ(pool.getNbBlocks(), 2u);
    EXPECT_EQ(pool.allocateCells(9), 0u);
    EXPECT_EQ(pool.getNbCellsUsed(), 9u);
}
