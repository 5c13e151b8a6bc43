// BlockReader over the two kinds of iterables: a stored HDF5 dataset, which
// its callers read each at their own position, and a record file, read
// through one iterator under the reader's lock.
#include "tyko/tools/collections/impl/BlockReader.hpp"

#include "support/TempDir.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/math/LargeInt.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace tyko::core;
using tools::collections::Iterable;
using tools::collections::impl::BlockReader;
using tools::math::LargeInt;
using tyko::test::TempDir;

namespace {

using Value = LargeInt<1>;
using Reader = BlockReader<Value>;

std::vector<Value> valuesUpTo(std::uint64_t n) {
    std::vector<Value> values;
    for (std::uint64_t i = 0; i < n; ++i) {
        values.push_back(Value(i * 7 + 1));
    }
    return values;
}

// Counts what a reader tells its listener.
class Progress : public tools::dp::IteratorListener {
public:
    void init() override { ++inits; }
    void inc(std::uint64_t n) override { total += n; }
    void finish() override { ++finishes; }
    int inits = 0;
    int finishes = 0;
    std::uint64_t total = 0;
};

// The same values in an HDF5 collection and in a record file.
class BlockReaderTest : public ::testing::TestWithParam<bool> {
protected:
    // The iterable over `values` of the kind the test runs with.
    Iterable<Value>& iterableOf(const std::vector<Value>& values) {
        const std::string name = dir_.file("values" + std::to_string(made_++));
        if (GetParam()) {
            tools::storage::impl::StorageFactory factory(tools::storage::impl::STORAGE_HDF5);
            storage_ = factory.createStorage(name, true, false);
            auto& collection = storage_->getGroup("zev").getCollection<Value>("values");
            collection.insert(values.data(), values.size());
            collection.flush();
            return collection;
        }
        {
            tools::collections::impl::BagFile<Value> bag(name);
            bag.insert(values.data(), values.size());
            bag.flush();
        }
        file_ = new tools::collections::impl::IterableFile<Value>(name, 1000);
        return *file_;
    }

    TempDir dir_;
    int made_ = 0;
    system::LocalCounted<tools::storage::impl::Storage> storage_;
    system::LocalCounted<Iterable<Value>> file_;
};

// Every item exactly once on four threads, for counts around a block.
TEST_P(BlockReaderTest, HandsOutEveryItemOnceOnSeveralThreads) {
    for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, Reader::BLOCK, 3 * Reader::BLOCK + 5}) {
        const std::vector<Value> values = valuesUpTo(n);
        Iterable<Value>& iterable = iterableOf(values);
        EXPECT_EQ(iterable.canReadItems(), GetParam());
        system::LocalCounted<Progress> progress(new Progress());
        std::vector<std::vector<Value>> seen(4);
        {
            Reader reader(iterable, progress.get());
            EXPECT_EQ(reader.isDone(), n == 0);
            std::vector<std::thread> threads;
            for (std::size_t t = 0; t < seen.size(); ++t) {
                threads.emplace_back([&reader, &seen, t] {
                    std::vector<Value> block(1000);
                    while (const std::uint64_t got = reader.read(block.data(), block.size())) {
                        seen[t].insert(seen[t].end(), block.begin(), block.begin() + static_cast<long>(got));
                    }
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            EXPECT_TRUE(reader.isDone());
            EXPECT_EQ(reader.getNbRead(), n);
            EXPECT_EQ(reader.read(seen[0].data(), 1), 0u);
        }
        std::vector<Value> all;
        for (const auto& part : seen) {
            all.insert(all.end(), part.begin(), part.end());
        }
        std::sort(all.begin(), all.end());
        EXPECT_TRUE(all == values) << n;
        EXPECT_EQ(progress->inits, 1);
        EXPECT_EQ(progress->finishes, 1);
        EXPECT_EQ(progress->total, n);
    }
}

// On one thread, the blocks come in storage order and stop at the limit;
// raising it goes on from there.
TEST_P(BlockReaderTest, StopsAtTheLimitAndGoesOnInOrder) {
    const std::vector<Value> values = valuesUpTo(2500);
    Reader reader(iterableOf(values));
    std::vector<Value> block(1000);
    std::vector<Value> read;
    const auto drain = [&] {
        while (const std::uint64_t got = reader.read(block.data(), block.size())) {
            read.insert(read.end(), block.begin(), block.begin() + static_cast<long>(got));
        }
    };
    for (const std::uint64_t limit : {0, 1, 1001, 2499}) {
        reader.setLimit(limit);
        drain();
        EXPECT_EQ(read.size(), limit);
        EXPECT_FALSE(reader.isDone());
    }
    reader.setLimit(10000);
    drain();
    EXPECT_TRUE(read == values);
    EXPECT_TRUE(reader.isDone());
}

INSTANTIATE_TEST_SUITE_P(Media, BlockReaderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "HDF5" : "File"; });

// A stored collection reads any range, cut at its last item.
TEST(IterableReadItems, RangesOfAStoredCollection) {
    TempDir dir;
    tools::storage::impl::StorageFactory factory(tools::storage::impl::STORAGE_HDF5);
    system::LocalCounted<tools::storage::impl::Storage> storage(factory.createStorage(dir.file("graph"), true, false));
    auto& collection = storage->getGroup("zev").getCollection<Value>("values");
    const std::vector<Value> values = valuesUpTo(10);
    collection.insert(values.data(), values.size());
    collection.flush();
    struct Case {
        std::uint64_t start, count, expected;
    };
    for (const Case c : {Case{0, 10, 10}, Case{3, 4, 4}, Case{8, 5, 2}, Case{10, 3, 0}, Case{20, 1, 0}, Case{0, 0, 0}}) {
        std::vector<Value> buffer(c.count + 1, Value(0));
        EXPECT_EQ(collection.readItems(buffer.data(), c.start, c.count), c.expected) << c.start << " " << c.count;
        for (std::uint64_t i = 0; i < c.expected; ++i) {
            EXPECT_EQ(buffer[i], values[c.start + i]);
        }
        EXPECT_EQ(buffer[c.expected], Value(0)) << "nothing written past the items read";
    }
}

}  // namespace
