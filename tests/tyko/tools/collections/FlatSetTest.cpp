#include "tyko/tools/collections/impl/FlatSet.hpp"

#include "tyko/system/Exception.hpp"
#include "KmerValues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace tyko::core::tools;
using tyko::test::kmerValues;
using collections::impl::FlatSet;
using tyko::core::system::Exception;

namespace {

// Empties every share of `set` on its own thread.
template <typename T>
void clearOnThreads(FlatSet<T>& set, std::uint64_t nbShares) {
    tyko::test::onThreads(nbShares, [&set, nbShares](std::size_t share) { set.clear(share, nbShares); });
}

template <typename T>
class FlatSetTest : public ::testing::Test {};
TYPED_TEST_SUITE(FlatSetTest, tyko::test::KmerWidths);

}  // namespace

TEST(FlatSet, SizingFromTheBudget) {
    EXPECT_EQ(FlatSet<math::LargeInt<1>>::slotsIn(1), 131072u);
    EXPECT_EQ(FlatSet<math::LargeInt<2>>::slotsIn(1), 65536u);
    EXPECT_EQ(FlatSet<math::LargeInt<3>>::slotsIn(3), 131072u);
    EXPECT_EQ(FlatSet<math::LargeInt<4>>::slotsIn(1000), 32768000u);
    // Three quarters of the slots, rounded down, and always one slot left
    // empty.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{1, 0},      {2, 1},           {3, 2},
                                                             {4, 3},      {5, 3},           {7, 5},
                                                             {131072, 98304}, {~std::uint64_t{0}, (~std::uint64_t{0} >> 2) * 3 + 2}};
    for (const auto& [slots, items] : cases) {
        EXPECT_EQ(FlatSet<math::LargeInt<1>>::maxItemsIn(slots), items) << slots;
    }
    FlatSet<math::LargeInt<1>> zero(0);
    EXPECT_EQ(zero.getNbSlots(), 1u);
    EXPECT_EQ(zero.getMaxNbItems(), 0u);
}

// The set against std::set: keys with repeats, put in by four threads at once
// in batches around the prefetch ring's depth, asked for with keys that are
// absent too; then emptied in shares and filled again.
TYPED_TEST(FlatSetTest, EqualsAStdSetWhenFilledOnSeveralThreads) {
    using T = TypeParam;
    std::vector<T> keys = kmerValues<T>(3000, 11);
    // Repeats, within a batch and across the threads' shares.
    keys.insert(keys.end(), keys.begin(), keys.begin() + 700);
    const std::vector<T> absent = kmerValues<T>(2000, 12);
    const std::set<T> expected(keys.begin(), keys.end());

    FlatSet<T> set(4000);
    for (int round = 0; round < 2; ++round) {
        clearOnThreads(set, 3);
        EXPECT_EQ(set.getNbItems(), 0u);
        EXPECT_FALSE(set.contains(keys[0]));
        tyko::test::insertOnFourThreads(set, keys);
        EXPECT_EQ(set.getNbItems(), expected.size());
        for (const T& key : keys) {
            ASSERT_TRUE(set.contains(key));
        }
        for (const T& key : absent) {
            ASSERT_EQ(set.contains(key), expected.count(key) == 1);
        }
        set.insert(keys.data(), 0);
        EXPECT_EQ(set.getNbItems(), expected.size());
    }
}

// A set of few slots: runs wrap past the last slot, a set filled to its
// last slot still answers, and one more key finds no room.
TYPED_TEST(FlatSetTest, FullSetAndWrappingRuns) {
    using T = TypeParam;
    const std::vector<T> keys = kmerValues<T>(8, 21);
    FlatSet<T> set(7);
    set.clear(0, 1);
    EXPECT_EQ(set.getMaxNbItems(), 5u);
    set.insert(keys.data(), 7);
    EXPECT_EQ(set.getNbItems(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(set.contains(keys[i])) << i;
        // The last slot's hint wraps to the first.
        const std::uint64_t slot = set.slotOf(keys[i]);
        EXPECT_LT(slot, 7u);
        set.prefetchRun(slot);
        EXPECT_TRUE(set.containsFrom(slot, keys[i])) << i;
    }
    EXPECT_FALSE(set.contains(keys[7]));
    EXPECT_FALSE(set.containsFrom(set.slotOf(keys[7]), keys[7]));
    EXPECT_THROW(set.insert(keys.data() + 7, 1), Exception);
    // A key already held needs no room.
    set.insert(keys.data(), 1);
    EXPECT_EQ(set.getNbItems(), 7u);
}

TYPED_TEST(FlatSetTest, RefusesValuesThatAreNoKmer) {
    using T = TypeParam;
    FlatSet<T> set(16);
    set.clear(0, 1);
    for (const std::uint64_t high : {~std::uint64_t{0}, ~std::uint64_t{0} - 1}) {
        T key(5);
        key.setWord(T::getWordCount() - 1, high);
        EXPECT_THROW(set.insert(&key, 1), Exception);
        EXPECT_FALSE(set.contains(key));
    }
    T widest(0);
    widest.setWord(T::getWordCount() - 1, ~std::uint64_t{0} >> 2);
    set.insert(&widest, 1);
    EXPECT_TRUE(set.contains(widest));
    EXPECT_EQ(set.getNbItems(), 1u);
}
