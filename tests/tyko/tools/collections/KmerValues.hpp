// Helpers shared by the tests of the k-mer collections: the four value widths
// for typed tests, random values (of any bits, or k-mer values), keys chosen
// by where they hash, and work run on several threads at once.
#pragma once

#include "tyko/tools/math/LargeInt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace tyko::test {

using KmerWidths = ::testing::Types<core::tools::math::LargeInt<1>, core::tools::math::LargeInt<2>,
                                    core::tools::math::LargeInt<3>, core::tools::math::LargeInt<4>>;

// `n` values with every word drawn from a generator seeded with `seed`.
template <typename T>
std::vector<T> randomValues(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<T> values(n);
    for (T& v : values) {
        for (std::size_t w = 0; w < T::getWordCount(); ++w) {
            v.setWord(w, random());
        }
    }
    return values;
}

// Random k-mer values of the widest k the width holds: the two highest bits
// of the highest word are 0.
template <typename T>
std::vector<T> kmerValues(std::size_t n, std::uint64_t seed) {
    std::vector<T> values = randomValues<T>(n, seed);
    for (T& v : values) {
        v.setWord(T::getWordCount() - 1, v.getWord(T::getWordCount() - 1) >> 2);
    }
    return values;
}

// Runs work(t) on `n` threads at once, t from 0 to n - 1.
template <class Work>
void onThreads(std::size_t n, const Work& work) {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < n; ++t) {
        threads.emplace_back([&work, t] { work(t); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Puts `keys` into `set` on four threads at once, thread t taking every
// fourth stretch of them, in batches around a prefetch ring's depth.
template <class Set, typename T>
void insertOnFourThreads(Set& set, const std::vector<T>& keys) {
    const std::size_t batches[] = {0, 1, 15, 16, 17, 1000};
    onThreads(4, [&](std::size_t t) {
        std::size_t at = 0;
        for (std::size_t b = 0; at < keys.size(); b = (b + 1) % 6) {
            const std::size_t n = std::min(batches[b] + 1, keys.size() - at);
            if ((at / 16) % 4 == t) {
                set.insert(keys.data() + at, n);
            }
            at += n;
        }
    });
}

// The first `n` one-word values from 1 on that `accept` takes.
template <typename Accept>
std::vector<core::tools::math::LargeInt<1>> firstValues(std::size_t n, Accept accept) {
    std::vector<core::tools::math::LargeInt<1>> values;
    for (std::uint64_t v = 1; values.size() < n; ++v) {
        if (accept(core::tools::math::LargeInt<1>(v))) {
            values.push_back(core::tools::math::LargeInt<1>(v));
        }
    }
    return values;
}

}  // namespace tyko::test
