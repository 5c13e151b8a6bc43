#include "tyko/tools/collections/impl/PrefilteredSet.hpp"

#include "KmerValues.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace tyko::core::tools;
using tyko::test::kmerValues;
using collections::impl::PrefilteredSet;

namespace {

template <typename T>
class PrefilteredSetTest : public ::testing::Test {};
TYPED_TEST_SUITE(PrefilteredSetTest, tyko::test::KmerWidths);

}  // namespace

// Every key held passes the bits and is found; absent keys are refused by
// the bits for the most part and by the table always; repeats take one slot.
TYPED_TEST(PrefilteredSetTest, HoldsItsKeysAndTurnsMostOthersAway) {
    using T = TypeParam;
    std::vector<T> keys = kmerValues<T>(5000, 31);
    const std::vector<T> absent = kmerValues<T>(20000, 32);
    const std::set<T> expected(keys.begin(), keys.end());
    keys.insert(keys.end(), keys.begin(), keys.begin() + 1000);

    PrefilteredSet<T> set(keys.size());
    set.insert(keys.data(), 3000);
    set.insert(keys.data() + 3000, keys.size() - 3000);
    EXPECT_EQ(set.keys().getNbItems(), expected.size());
    for (const T& key : keys) {
        ASSERT_TRUE(set.mayContain(key));
        ASSERT_TRUE(set.keys().contains(key));
    }
    std::size_t passed = 0;
    for (const T& key : absent) {
        passed += set.mayContain(key) ? 1 : 0;
        ASSERT_EQ(set.keys().contains(key), expected.count(key) == 1);
    }
    // About one in nine with 8 bits a key.
    EXPECT_LT(passed, absent.size() / 5);
}

TYPED_TEST(PrefilteredSetTest, EmptySetHoldsNothing) {
    using T = TypeParam;
    PrefilteredSet<T> set(0);
    set.insert(nullptr, 0);
    for (const T& key : kmerValues<T>(100, 33)) {
        EXPECT_FALSE(set.mayContain(key));
        EXPECT_FALSE(set.keys().contains(key));
    }
}
