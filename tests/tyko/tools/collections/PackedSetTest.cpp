#include "tyko/tools/collections/impl/PackedSet.hpp"

#include "tyko/system/Exception.hpp"
#include "KmerValues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace tyko::core::tools;
using tyko::test::firstValues;
using tyko::test::insertOnFourThreads;
using tyko::test::kmerValues;
using tyko::test::onThreads;
using collections::impl::PackedSet;
using tyko::core::system::Exception;
using Key = PackedSet::Key;

namespace {

// The first `n` keys whose home bucket in `set` is `home`.
std::vector<Key> keysAt(const PackedSet& set, std::uint64_t home, std::size_t n) {
    return firstValues(n, [&](const Key& key) { return set.homeOf(set.slotOf(key)) == home; });
}

void expectHeld(const PackedSet& set, const std::vector<Key>& keys, bool held) {
    for (const Key& key : keys) {
        const std::uint64_t place = set.slotOf(key);
        set.prefetchRun(place);
        ASSERT_EQ(set.containsFrom(place, key), held) << key.getWord(0);
        ASSERT_EQ(set.contains(key), held) << key.getWord(0);
    }
}

}  // namespace

TEST(PackedSet, SizingFromTheBudget) {
    EXPECT_EQ(PackedSet::slotsIn(1), 16384u);
    // Remainders of 62 - floor(log2(buckets)) bits and a bit of the home:
    // 32 bits and 1, 2 or 4 bytes in 60 bytes.
    const std::pair<std::uint64_t, std::uint64_t> entries[] = {
        {0, 7},          {2, 7},      {3, 7},           {1u << 14, 7},        {1u << 15, 10},
        {1u << 20, 10}, {(1u << 23) - 1, 10}, {1u << 23, 12}, {12'000'000, 12}, {std::uint64_t{1} << 40, 12}};
    for (const auto& [slots, n] : entries) {
        EXPECT_EQ(PackedSet::entriesPerBucket(slots), n) << slots;
    }
    // Five sixths of the entries of 12, three quarters of fewer.
    EXPECT_EQ(PackedSet::maxItemsIn(2), 10u);
    EXPECT_EQ(PackedSet::maxItemsIn(1u << 20), (std::uint64_t{1} << 20) * 10 / 4 * 3);
    EXPECT_EQ(PackedSet::maxItemsIn(1u << 23), (std::uint64_t{1} << 23) * 10);
    // About twice as many entries as keys.
    for (const std::uint64_t items : {0u, 1u, 1000u, 40'000'000u}) {
        const std::uint64_t slots = PackedSet::slotsFor(items);
        EXPECT_GE(slots * PackedSet::entriesPerBucket(slots), 2 * items) << items;
        EXPECT_LE(slots * PackedSet::entriesPerBucket(slots), 2 * items + 24) << items;
    }
    PackedSet two(0);
    EXPECT_EQ(two.getNbSlots(), 2u);
    // With a stash of 64 slots.
    EXPECT_EQ(two.getBytes(), 2u * 64 + 64 * 8);
    EXPECT_EQ(two.getMaxNbItems(), 10u);
}

// The set against std::set: keys with repeats, put in by four threads at once
// in batches around the prefetch ring's depth, to its maximum, asked for with
// keys that are absent too; then emptied in shares and filled again.
TEST(PackedSet, EqualsAStdSetWhenFilledOnSeveralThreads) {
    PackedSet set(400);
    std::vector<Key> keys = kmerValues<Key>(set.getMaxNbItems(), 11);
    keys.insert(keys.end(), keys.begin(), keys.begin() + 700);
    const std::vector<Key> absent = kmerValues<Key>(5000, 12);
    const std::set<Key> expected(keys.begin(), keys.end());
    for (int round = 0; round < 2; ++round) {
        onThreads(3, [&](std::size_t share) { set.clear(share, 3); });
        EXPECT_EQ(set.getNbItems(), 0u);
        EXPECT_FALSE(set.contains(keys[0]));
        insertOnFourThreads(set, keys);
        EXPECT_EQ(set.getNbItems(), expected.size());
        expectHeld(set, keys, true);
        for (const Key& key : absent) {
            ASSERT_EQ(set.contains(key), expected.count(key) == 1);
        }
    }
}

// Eight threads put the same keys in at once, each in its own order: each key
// is added once, whichever thread comes first.
TEST(PackedSet, SameKeysOnEightThreads) {
    PackedSet set(PackedSet::slotsFor(20000));
    onThreads(8, [&](std::size_t share) { set.clear(share, 8); });
    const std::vector<Key> keys = kmerValues<Key>(20000, 31);
    onThreads(8, [&](std::size_t t) {
        std::vector<Key> mine(keys);
        std::rotate(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(t * 2500), mine.end());
        set.insert(mine.data(), mine.size());
    });
    EXPECT_EQ(set.getNbItems(), keys.size());
    expectHeld(set, keys, true);
}

// Keys of one pair of buckets: the home takes a few, then the less full of
// the two, then the stash; an absent key of the pair is not found, and once
// the stash is full one more key finds no room, while one held needs none.
TEST(PackedSet, BothBucketsFullThenTheStash) {
    PackedSet set(16);
    set.clear(0, 1);
    const std::uint64_t entries = PackedSet::entriesPerBucket(16);
    const std::vector<Key> pair = firstValues(2 * entries - 3 + 48 + 1, [&](const Key& key) {
        const std::uint64_t place = set.slotOf(key);
        return set.homeOf(place) == 15 && set.otherOf(place) == 0;
    });
    // Another home's keys in the pair's other bucket; a stash of 48 keys.
    const std::vector<Key> others = keysAt(set, 0, 3);
    set.insert(others.data(), others.size());
    const std::vector<Key> held(pair.begin(), pair.end() - 1);
    set.insert(held.data(), held.size());
    set.insert(held.data(), held.size());
    EXPECT_EQ(set.getNbItems(), held.size() + others.size());
    expectHeld(set, held, true);
    expectHeld(set, others, true);
    expectHeld(set, {pair.back(), keysAt(set, 0, 4).back()}, false);
    EXPECT_THROW(set.insert(&pair.back(), 1), Exception);
    expectHeld(set, {pair.back()}, false);
    set.insert(held.data(), 1);
    EXPECT_EQ(set.getNbItems(), held.size() + others.size());
}

// Random keys past the maximum: each one put in before the first that finds
// no room is held, and that is well past the maximum.
TEST(PackedSet, FilledPastTheMaximum) {
    PackedSet set(1000);
    set.clear(0, 1);
    const std::vector<Key> keys = kmerValues<Key>(set.getMaxNbItems() * 4 / 3, 41);
    std::size_t n = 0;
    try {
        for (; n < keys.size(); ++n) {
            set.insert(&keys[n], 1);
        }
    } catch (const Exception&) {
    }
    EXPECT_GT(n, set.getMaxNbItems() * 21 / 20);
    EXPECT_EQ(set.getNbItems(), n);
    expectHeld(set, std::vector<Key>(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n)), true);
}

TEST(PackedSet, RefusesValuesThatAreNoKmerOfKBelow32) {
    PackedSet set(16);
    set.clear(0, 1);
    const Key widest(~std::uint64_t{0} >> 2);
    for (const Key& key : {Key(widest.getWord(0) + 1), Key(~std::uint64_t{0})}) {
        EXPECT_THROW(set.insert(&key, 1), Exception);
        EXPECT_FALSE(set.contains(key));
    }
    set.insert(&widest, 1);
    EXPECT_TRUE(set.contains(widest));
    // A value out of range shares its place with one in range, not held.
    EXPECT_FALSE(set.contains(Key(~std::uint64_t{0})));
    EXPECT_EQ(set.getNbItems(), 1u);
}
