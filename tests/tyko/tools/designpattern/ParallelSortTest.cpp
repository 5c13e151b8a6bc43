// The sort on every unit: blocks handed on in order make one sorted array,
// whatever the units, the block size and the repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/designpattern/impl/ParallelSort.hpp"

namespace dp = tyko::core::tools::dp;

TEST(ParallelSort, BlocksInOrderEqualOneSort) {
    std::mt19937_64 random(7);
    for (const std::uint64_t n : {0, 1, 3, 1000, 100003}) {
        // Few distinct values, so that samples and cuts fall on repeats.
        std::vector<std::uint64_t> values(n);
        for (auto& value : values) {
            value = random() % (n / 4 + 2);
        }
        std::vector<std::uint64_t> expected = values;
        std::sort(expected.begin(), expected.end());
        for (const std::size_t units : {1, 4, 16}) {
            for (const std::uint64_t blockSize : {1, 10, 1 << 16}) {
                // A round of merges per block: blocks of one item on a
                // small array only.
                if (blockSize * 1000 < n) {
                    continue;
                }
                const std::string label = std::to_string(n) + " values, " + std::to_string(units) + " units, blocks of " +
                                          std::to_string(blockSize);
                dp::impl::Dispatcher dispatcher(units);
                std::vector<std::uint64_t> items = values;
                std::vector<std::uint64_t> sorted;
                std::size_t blocks = 0;
                dp::impl::sortInto(dispatcher, items.data(), n, blockSize,
                                   [&](const std::uint64_t* block, std::uint64_t size) {
                                       sorted.insert(sorted.end(), block, block + size);
                                       ++blocks;
                                   });
                EXPECT_EQ(sorted, expected) << label;
                EXPECT_GE(blocks, 1u) << label;
            }
        }
    }
}
