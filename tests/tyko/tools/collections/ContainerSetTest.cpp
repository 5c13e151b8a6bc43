#include "tyko/tools/collections/impl/ContainerSet.hpp"

#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"

#include "KmerValues.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace tyko::core::tools;
using collections::impl::ContainerSet;

namespace {

template <typename T>
class ContainerSetTest : public ::testing::Test {};
TYPED_TEST_SUITE(ContainerSetTest, tyko::test::KmerWidths);

// A value of the width with its words given from the least significant; words
// beyond the width are dropped.
template <typename T>
T value(std::initializer_list<std::uint64_t> words) {
    T v;
    std::size_t i = 0;
    for (std::uint64_t w : words) {
        if (i < T::getWordCount()) {
            v.setWord(i, w);
        }
        ++i;
    }
    return v;
}

template <typename T>
ContainerSet<T>* makeSet(const std::vector<T>& values) {
    return new ContainerSet<T>(new dp::impl::VectorIterator<T>(values));
}

// Counts destructions, to see that the set releases its source.
template <typename T>
struct TrackedIterator : dp::impl::VectorIterator<T> {
    TrackedIterator(std::vector<T> values, int* destroyed) : dp::impl::VectorIterator<T>(std::move(values)), destroyed_(destroyed) {}
    ~TrackedIterator() override { ++*destroyed_; }
    int* destroyed_;
};

}  // namespace

TYPED_TEST(ContainerSetTest, EmptySetContainsNothing) {
    using T = TypeParam;
    tyko::core::system::LocalCounted<ContainerSet<T>> set(makeSet<T>({}));
    EXPECT_FALSE(set->contains(T(0)));
    EXPECT_FALSE(set->contains(~T(0)));
    const T probes[] = {T(0), ~T(0)};
    bool found[] = {true, true};
    set->containsMany(probes, 2, found);
    EXPECT_FALSE(found[0]);
    EXPECT_FALSE(found[1]);
}

TYPED_TEST(ContainerSetTest, AnswersLikeTheSourceWhateverItsOrder) {
    using T = TypeParam;
    constexpr std::uint64_t top = ~std::uint64_t{0};
    // Neighbours in the top and the bottom word, duplicates, the extremes.
    const std::vector<T> stored = {
        value<T>({5, 7, 7, 7}), value<T>({5, 9, 9, 9}), value<T>({2, 7, 7, 7}), value<T>({5, 9, 9, 9}),
        T(0), ~T(0), value<T>({top, 0, 0, 0}), value<T>({100})};
    const std::vector<T> absent = {
        value<T>({6, 7, 7, 7}), value<T>({4, 7, 7, 7}),  // bottom word differs
        value<T>({5, 7, 7, 8}), value<T>({5, 7, 7, 6}),  // top word differs
        value<T>({3, 8, 8, 8}),                          // between two stored values
        ~T(0) - T(1), value<T>({top, 1, 0, 0}), value<T>({99}), T(1)};

    std::vector<T> descending = stored;
    std::sort(descending.begin(), descending.end(), [](const T& a, const T& b) { return b < a; });
    std::vector<T> shuffled = stored;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

    for (const std::vector<T>* source : std::initializer_list<const std::vector<T>*>{&stored, &descending, &shuffled}) {
        tyko::core::system::LocalCounted<ContainerSet<T>> set(makeSet<T>(*source));
        for (const T& v : stored) {
            EXPECT_TRUE(set->contains(v)) << v;
        }
        for (const T& v : absent) {
            if (std::find(stored.begin(), stored.end(), v) == stored.end()) {  // one-word forms fold some values
                EXPECT_FALSE(set->contains(v)) << v;
            }
        }
    }
}

TYPED_TEST(ContainerSetTest, ValueAboveEveryStoredOneIsAbsent) {
    using T = TypeParam;
    const std::size_t top = T::getWordCount() - 1;
    T big;
    big.setWord(top, 1000);
    T bigger = big;
    bigger.setWord(top, 1001);
    tyko::core::system::LocalCounted<ContainerSet<T>> set(makeSet<T>({T(3), big}));
    EXPECT_TRUE(set->contains(big));  // the last position is examined
    EXPECT_FALSE(set->contains(bigger));
}

// Each value of `stored`, each one next to it and the largest value, one at a
// time and all at once.
template <typename T>
void expectSortedArrayAnswers(ContainerSet<T>& set, const std::vector<T>& stored) {
    std::vector<T> sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    std::vector<T> probes;
    for (const T& v : stored) {
        for (const T& probe : {v, v + T(1), v - T(1)}) {
            EXPECT_EQ(set.contains(probe), std::binary_search(sorted.begin(), sorted.end(), probe)) << probe;
            probes.push_back(probe);
        }
    }
    EXPECT_FALSE(set.contains(~T(0)));

    // Asked all at once, with values above every stored one among them.
    probes.push_back(~T(0));
    probes.insert(probes.begin() + 7, ~T(0));
    std::unique_ptr<bool[]> found(new bool[probes.size()]);
    set.containsMany(probes.data(), probes.size(), found.get());
    for (std::size_t i = 0; i < probes.size(); ++i) {
        ASSERT_EQ(found[i], std::binary_search(sorted.begin(), sorted.end(), probes[i])) << "probe " << i;
    }
}

// Thousands of values crowd some slices of the look-up table and leave others
// empty: values of 62 bits (k = 31), a cluster of small ones and a few that
// use the top word; each stored value and each value next to one is answered
// as a sorted array answers it, whether the set sorts them on this thread or
// on several.
TYPED_TEST(ContainerSetTest, ManyValuesAnswerLikeASortedArray) {
    using T = TypeParam;
    std::mt19937_64 random(11);
    std::vector<T> stored;
    for (int i = 0; i < 3000; ++i) {
        stored.push_back(T(random() >> 2));
        stored.push_back(T(random() % 5000));
    }
    for (int i = 0; i < 20; ++i) {
        stored.push_back(value<T>({random(), random(), random(), random()}));
    }
    dp::impl::Dispatcher units(4);
    for (dp::IDispatcher* dispatcher : std::initializer_list<dp::IDispatcher*>{nullptr, &units}) {
        SCOPED_TRACE(dispatcher == nullptr ? "this thread" : "4 units");
        tyko::core::system::LocalCounted<ContainerSet<T>> set(new ContainerSet<T>(stored, dispatcher));
        expectSortedArrayAnswers(*set, stored);
    }
}

TEST(ContainerSet, ReleasesItsSourceIterator) {
    using T = math::LargeInt<1>;
    int destroyed = 0;
    auto* fresh = new TrackedIterator<T>({T(1)}, &destroyed);
    tyko::core::system::LocalCounted<ContainerSet<T>> set(new ContainerSet<T>(fresh));
    EXPECT_EQ(destroyed, 1);  // a fresh iterator dies with the constructor

    auto* held = new TrackedIterator<T>({T(2)}, &destroyed);
    held->use();
    tyko::core::system::LocalCounted<ContainerSet<T>> other(new ContainerSet<T>(held));
    EXPECT_EQ(destroyed, 1);  // one the caller holds survives
    EXPECT_EQ(held->getRefCount(), 1);
    EXPECT_TRUE(other->contains(T(2)));
    held->forget();
    EXPECT_EQ(destroyed, 2);
}
