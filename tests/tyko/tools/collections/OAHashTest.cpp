#include "tyko/tools/collections/impl/OAHash.hpp"

#include "KmerValues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using namespace tyko::core::tools;
using collections::impl::OAHash;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;

namespace {

using K1 = math::LargeInt<1>;

template <typename T>
std::vector<Abundance<T>> walk(const OAHash<T>& table) {
    LocalCounted<typename OAHash<T>::Iterator> it(new typename OAHash<T>::Iterator(table));
    std::vector<Abundance<T>> entries;
    for (it->first(); !it->isDone(); it->next()) {
        entries.push_back(it->item());
    }
    return entries;
}

template <typename T>
std::string errorOf(std::uint64_t budget, const std::vector<T>& keys) {
    try {
        OAHash<T> table(budget);
        for (const T& k : keys) {
            table.insert(k);
        }
    } catch (const Exception& e) {
        return e.getMessage();
    }
    return "";
}

// The first keys whose home position in a table of `capacity` entries is `home`.
std::vector<K1> keysAtHome(std::uint64_t capacity, std::uint64_t home, std::size_t n) {
    return tyko::test::firstValues(n, [&](const K1& v) { return oahash(v) % capacity == home; });
}

// Values whose words are all below `wordRange`: many differ in one word
// only, so every word takes part in equality.
template <typename T>
std::vector<T> randomKeys(std::mt19937_64& random, std::size_t n, std::uint64_t wordRange) {
    std::vector<T> keys;
    for (std::size_t i = 0; i < n; ++i) {
        T v;
        for (std::size_t w = 0; w < T::getWordCount(); ++w) {
            v.setWord(w, random() % wordRange);
        }
        keys.push_back(v);
    }
    return keys;
}

template <typename T>
class OAHashTest : public ::testing::Test {};
TYPED_TEST_SUITE(OAHashTest, tyko::test::KmerWidths);

}  // namespace

TEST(OAHash, CapacityComesFromTheBudget) {
    EXPECT_EQ(errorOf<math::LargeInt<1>>(15, {}), "empty OAHash allocated");
    EXPECT_EQ(errorOf<math::LargeInt<2>>(31, {}), "empty OAHash allocated");
    EXPECT_EQ(errorOf<math::LargeInt<3>>(31, {}), "empty OAHash allocated");
    EXPECT_EQ(errorOf<math::LargeInt<4>>(39, {}), "empty OAHash allocated");
    EXPECT_EQ(OAHash<math::LargeInt<1>>(16).getCapacity(), 1u);
    EXPECT_EQ(OAHash<math::LargeInt<1>>(1000).getCapacity(), 62u);
    EXPECT_EQ(OAHash<math::LargeInt<2>>(1000).getCapacity(), 31u);
    EXPECT_EQ(OAHash<math::LargeInt<3>>(1000).getCapacity(), 31u);
    EXPECT_EQ(OAHash<math::LargeInt<4>>(1000).getCapacity(), 25u);
}

TEST(OAHash, FullTableRefusesANewKeyAndKeepsItsContents) {
    EXPECT_EQ(errorOf<K1>(16, {K1(1), K1(1), K1(2)}), "OAHash: max rehashes reached: 1 (notify a developer)");

    OAHash<K1> table(4 * 16);
    for (std::uint64_t v = 1; v <= 4; ++v) {
        table.insert(K1(v));
    }
    table.insert(K1(3));  // a stored key still counts in a full table
    try {
        table.insert(K1(5));
        FAIL() << "a fifth key fits nowhere";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "OAHash: max rehashes reached: 4 (notify a developer)");
    }
    std::map<std::uint64_t, unsigned> counts;
    for (const auto& entry : walk(table)) {
        counts[entry.value.getWord(0)] = entry.abundance;
    }
    EXPECT_EQ(counts, (std::map<std::uint64_t, unsigned>{{1, 1}, {2, 1}, {3, 2}, {4, 1}}));
}

TEST(OAHash, ProbesLinearlyAndWrapsToTheFirstEntry) {
    const std::uint64_t capacity = 8;
    // Two keys sharing home 3 take entries 3 and 4: the later one comes right
    // after the earlier one and before a key whose home is 5.
    const std::vector<K1> atThree = keysAtHome(capacity, 3, 2);
    const K1 atFive = keysAtHome(capacity, 5, 1)[0];
    {
        OAHash<K1> table(capacity * 16);
        table.insert(atFive);
        table.insert(atThree[0]);
        table.insert(atThree[1]);
        const auto entries = walk(table);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].value, atThree[0]);
        EXPECT_EQ(entries[1].value, atThree[1]);
        EXPECT_EQ(entries[2].value, atFive);
    }
    // A key whose home (the last entry) is taken lands in entry 0, which the
    // walk visits first.
    const std::vector<K1> atLast = keysAtHome(capacity, capacity - 1, 2);
    OAHash<K1> table(capacity * 16);
    table.insert(atLast[0]);
    table.insert(atLast[1]);
    table.insert(atLast[1]);
    const auto entries = walk(table);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].value, atLast[1]);
    EXPECT_EQ(entries[0].abundance, 2);
    EXPECT_EQ(entries[1].value, atLast[0]);
}

TEST(OAHash, CountSaturatesInsteadOfEmptyingTheEntry) {
    const std::uint64_t capacity = 4;
    const std::vector<K1> keys = keysAtHome(capacity, 1, 2);
    struct Case {
        unsigned insertions;
        unsigned expected;
    };
    for (const Case c : {Case{65535, 65535}, Case{65536, 65535}, Case{70000, 65535}, Case{1000, 1000}}) {
        OAHash<K1> table(capacity * 16);
        for (unsigned i = 0; i < c.insertions; ++i) {
            table.insert(keys[0]);
        }
        // A wrapped count would free the entry and let this key take it.
        table.insert(keys[1]);
        const auto entries = walk(table);
        ASSERT_EQ(entries.size(), 2u) << c.insertions;
        EXPECT_EQ(entries[0].value, keys[0]);
        EXPECT_EQ(entries[0].abundance, c.expected) << c.insertions;
        EXPECT_EQ(entries[1].value, keys[1]);
        EXPECT_EQ(entries[1].abundance, 1);
    }
}

TEST(OAHash, WalkOfAnEmptyTableAndRepeatedWalks) {
    OAHash<K1> empty(160);
    LocalCounted<OAHash<K1>::Iterator> it(new OAHash<K1>::Iterator(empty));
    it->first();
    EXPECT_TRUE(it->isDone());
    EXPECT_EQ(it->item().value, K1(0));  // the untouched default slot
    EXPECT_EQ(it->item().abundance, 0);
    it->next();
    EXPECT_TRUE(it->isDone());

    OAHash<K1> table(1600);
    for (std::uint64_t v = 0; v < 50; ++v) {
        table.insert(K1(v * 7919));
    }
    LocalCounted<OAHash<K1>::Iterator> walker(new OAHash<K1>::Iterator(table));
    Abundance<K1> slot;
    walker->setItem(slot);  // entries are copied into the caller's slot
    std::vector<std::uint64_t> first, second;
    for (walker->first(); !walker->isDone(); walker->next()) {
        EXPECT_EQ(&walker->item(), &slot);
        first.push_back(slot.value.getWord(0));
    }
    for (walker->first(); !walker->isDone(); walker->next()) {
        second.push_back(walker->item().value.getWord(0));
    }
    EXPECT_EQ(first.size(), 50u);
    EXPECT_EQ(first, second);
}

TYPED_TEST(OAHashTest, CountsLikeAMap) {
    using T = TypeParam;
    std::mt19937_64 random(42);
    const std::vector<T> distinct = randomKeys<T>(random, 300, 3);
    std::map<T, unsigned> expected;
    OAHash<T> table(512 * sizeof(Abundance<T>));
    for (int i = 0; i < 3000; ++i) {
        const T& v = distinct[random() % distinct.size()];
        table.insert(v);
        ++expected[v];
    }
    std::map<T, unsigned> counted;
    for (const auto& entry : walk(table)) {
        EXPECT_TRUE(counted.emplace(entry.value, entry.abundance).second) << "walked twice: " << entry.value;
    }
    EXPECT_EQ(counted, expected);
}

TYPED_TEST(OAHashTest, GrowingTableCountsLikeAMapAndStaysCoprime) {
    using T = TypeParam;
    std::mt19937_64 random(7);
    std::map<T, unsigned> expected;
    // Starts at 4 entries, may reach 6000; capacities share no factor with 6.
    OAHash<T> table(6000 * sizeof(Abundance<T>), 4, 6);
    const std::vector<T> distinct = randomKeys<T>(random, 3000, 40);
    std::vector<T> keys;
    for (int i = 0; i < 20000; ++i) {
        keys.push_back(distinct[random() % distinct.size()]);
        ++expected[keys.back()];
    }
    // One key at a time, then the same keys again in blocks.
    for (const T& key : keys) {
        table.insert(key);
    }
    table.insert(keys.data(), keys.size());
    for (auto& [key, count] : expected) {
        count *= 2;
    }
    EXPECT_GT(table.getCapacity(), expected.size());
    EXPECT_LE(table.getCapacity(), 6000u);
    EXPECT_EQ(std::gcd(table.getCapacity(), std::uint64_t{6}), 1u);
    std::map<T, unsigned> counted;
    for (const auto& entry : walk(table)) {
        EXPECT_TRUE(counted.emplace(entry.value, entry.abundance).second) << "walked twice: " << entry.value;
    }
    EXPECT_EQ(counted, expected);
}

TEST(OAHash, GrowingTableStopsAtTheBudget) {
    // 10 entries at most, shared by the table and the one it grows into:
    // 2, then 4 (2 + 4 fit), then 6 (4 + 6), then nothing larger fits beside
    // 6. The full table refuses a seventh key and keeps its contents.
    // Only the last table, past 70 % full (4 of 6), is crowded.
    OAHash<K1> table(10 * 16, 2, 1);
    std::vector<bool> crowded;
    for (std::uint64_t v = 1; v <= 6; ++v) {
        table.insert(K1(v));
        crowded.push_back(table.crowded());
    }
    EXPECT_EQ(table.getCapacity(), 6u);
    EXPECT_EQ(table.getNbItems(), 6u);
    EXPECT_EQ(crowded, (std::vector<bool>{false, false, false, false, true, true}));
    try {
        table.insert(K1(7));
        FAIL() << "a seventh key fits nowhere";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "OAHash: max rehashes reached: 6 (notify a developer)");
    }
    EXPECT_EQ(walk(table).size(), 6u);
    EXPECT_EQ(errorOf<K1>(15, {}), "empty OAHash allocated");
}

TYPED_TEST(OAHashTest, TablesTakingOneAreaInTurnCountOnlyTheirOwnKeys) {
    using T = TypeParam;
    using Table = OAHash<T>;
    std::mt19937_64 random(11);
    typename Table::Area area(1000 * sizeof(Abundance<T>));
    EXPECT_EQ(area.getCapacity(), 1000u);
    // Growing tables (which reach at least half the area), then a fixed one
    // over the whole area, then growing ones again: each starts on entries
    // that earlier tables left full.
    struct Case {
        std::uint64_t initial, distinct, insertions;
    };
    for (const Case c : {Case{8, 300, 2000}, Case{2, 450, 3000}, Case{1000, 900, 5000}, Case{4, 50, 100},
                         Case{1, 1, 1}, Case{16, 0, 0}}) {
        const std::vector<T> distinct = randomKeys<T>(random, c.distinct, 1000);
        std::map<T, unsigned> expected;
        Table table(area, c.initial, 7);
        for (std::uint64_t i = 0; i < c.insertions; ++i) {
            const T& v = distinct[random() % distinct.size()];
            table.insert(v);
            ++expected[v];
        }
        EXPECT_LE(table.getCapacity(), area.getCapacity());
        EXPECT_EQ(std::gcd(table.getCapacity(), std::uint64_t{7}), 1u);
        std::map<T, unsigned> counted;
        for (const auto& entry : walk(table)) {
            EXPECT_TRUE(counted.emplace(entry.value, entry.abundance).second) << "walked twice: " << entry.value;
        }
        EXPECT_EQ(counted, expected) << c.initial << " " << c.distinct;
    }
    EXPECT_EQ(errorOf<T>(sizeof(Abundance<T>) - 1, {}), "empty OAHash allocated");
}

TYPED_TEST(OAHashTest, BlockInsertsAndForEachAgreeWithSingleInsertsAndTheIterator) {
    using T = TypeParam;
    std::mt19937_64 random(3);
    const std::vector<T> distinct = randomKeys<T>(random, 200, 50);
    // Blocks shorter than, as long as and longer than the keys fetched ahead
    // (16), and the empty block; a repeated key counts in one entry.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                std::size_t{17}, std::size_t{33}, std::size_t{1000}}) {
        std::vector<T> keys;
        for (std::size_t i = 0; i < n; ++i) {
            keys.push_back(distinct[random() % distinct.size()]);
        }
        OAHash<T> single(4000 * sizeof(Abundance<T>), 8, 6);
        OAHash<T> block(4000 * sizeof(Abundance<T>), 8, 6);
        for (const T& key : keys) {
            single.insert(key);
        }
        block.insert(keys.data(), keys.size());
        std::vector<Abundance<T>> visited;
        block.forEach([&](const Abundance<T>& entry) { visited.push_back(entry); });
        const std::vector<Abundance<T>> walked = walk(single);
        ASSERT_EQ(visited.size(), walked.size()) << n;
        EXPECT_EQ(block.getNbItems(), walked.size()) << n;
        for (std::size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(visited[i].value, walked[i].value) << n;
            EXPECT_EQ(visited[i].abundance, walked[i].abundance) << n;
        }
    }
}

TEST(OAHash, AnAreaKnowsTheEntriesItsTablesTook) {
    OAHash<K1>::Area area(1000 * 16);
    EXPECT_EQ(area.getTouchedBytes(), 0u);
    {
        // 100 entries at the front, then 200 at the back once 71 keys are in.
        OAHash<K1> table(area, 100, 1);
        EXPECT_EQ(area.getTouchedBytes(), 100u * 16);
        for (std::uint64_t v = 0; v < 71; ++v) {
            table.insert(K1(v));
        }
        EXPECT_EQ(table.getCapacity(), 200u);
        EXPECT_EQ(area.getTouchedBytes(), 300u * 16);
    }
    // A smaller table takes pages already taken; a larger one more of them.
    OAHash<K1> small(area, 50, 1);
    EXPECT_EQ(area.getTouchedBytes(), 300u * 16);
    OAHash<K1> large(area, 700, 1);
    EXPECT_EQ(area.getTouchedBytes(), 900u * 16);
}

TEST(OAHash, AViewOfAnAreaKeepsItsTablesOffTheRest) {
    OAHash<K1>::Area area(1000 * 16);
    // The last 300 entries hold other data.
    auto* lent = static_cast<std::uint64_t*>(area.lendBack(300));
    EXPECT_EQ(area.getTouchedBytes(), 300u * 16);
    std::fill(lent, lent + 2 * 300, 0xabcdULL);
    {
        OAHash<K1>::Area view(area, 700);
        EXPECT_EQ(view.getCapacity(), 700u);
        // 100 entries at the view's front, 200 at its back, then 400 at the
        // front, the largest that fits beside them: full at 400 keys.
        OAHash<K1> table(view, 100, 1);
        for (std::uint64_t v = 0; v < 400; ++v) {
            table.insert(K1(v));
        }
        EXPECT_EQ(table.getCapacity(), 400u);
        EXPECT_EQ(table.getNbItems(), 400u);
        EXPECT_THROW(table.insert(K1(400)), Exception);
        EXPECT_EQ(view.getTouchedBytes(), 600u * 16);
        // The whole area counts the view's back and everything behind it.
        EXPECT_EQ(area.getTouchedBytes(), 900u * 16);
        std::uint64_t total = 0;
        table.forEach([&](const Abundance<K1>& entry) { total += entry.abundance; });
        EXPECT_EQ(total, 400u);
    }
    EXPECT_EQ(std::count(lent, lent + 2 * 300, 0xabcdULL), 600);
    EXPECT_EQ(OAHash<K1>::Area(area, 2000).getCapacity(), 1000u);
    EXPECT_THROW(OAHash<K1>::Area(area, 0), Exception);
}
