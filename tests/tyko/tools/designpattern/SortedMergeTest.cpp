// The merge of sorted sources: one ascending order whatever the sources'
// lengths, and equal items in the order of their sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tyko/tools/designpattern/impl/SortedMerge.hpp"

namespace dp = tyko::core::tools::dp;

namespace {

// An item that remembers its source, compared by key alone.
struct Item {
    int key;
    std::size_t source;
    bool operator<(const Item& other) const { return key < other.key; }
};

struct Source {
    std::vector<Item> items;
    std::size_t at = 0;
    const Item& head() const { return items[at]; }
    bool advance() { return ++at != items.size(); }
};

std::vector<Item> merge(std::vector<Source> sources) {
    std::vector<Item> out;
    dp::impl::mergeSorted(sources, [&](const Item& item) { out.push_back(item); });
    return out;
}

}  // namespace

TEST(SortedMerge, OneOrderWithTiesInSourceOrder) {
    std::mt19937 random(11);
    for (const std::size_t nbSources : {0, 1, 2, 7, 16}) {
        std::vector<Source> sources(nbSources);
        std::vector<Item> expected;
        for (std::size_t s = 0; s < nbSources; ++s) {
            // Lengths from 1 to 300 and few distinct keys, so that equal
            // heads meet across sources.
            const std::size_t length = 1 + random() % 300;
            for (std::size_t i = 0; i < length; ++i) {
                sources[s].items.push_back(Item{static_cast<int>(random() % 50), s});
            }
            std::sort(sources[s].items.begin(), sources[s].items.end());
            expected.insert(expected.end(), sources[s].items.begin(), sources[s].items.end());
        }
        // A stable sort of the concatenation: by key, then by source.
        std::stable_sort(expected.begin(), expected.end());
        const std::vector<Item> merged = merge(sources);
        ASSERT_EQ(merged.size(), expected.size()) << nbSources << " sources";
        for (std::size_t i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].key, expected[i].key) << nbSources << " sources, item " << i;
            EXPECT_EQ(merged[i].source, expected[i].source) << nbSources << " sources, item " << i;
        }
    }
}
