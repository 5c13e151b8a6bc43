// BlockReader over the kinds of iterables: those whose callers read each at
// their own position (a stored HDF5 dataset, a record file), and one that
// only hands out iterators, read through one iterator under the reader's
// lock.
#include "tyko/tools/collections/impl/BlockReader.hpp"

#include "support/TempDir.hpp"
#include "tyko/tools/collections/impl/BagFile.hpp"
#include "tyko/tools/collections/impl/IterableFile.hpp"
#include "tyko/tools/math/LargeInt.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

// An iterable that reads nowhere but through its iterators.
class IteratorsOnly : public Iterable<Value>, public system::SmartPointer {
public:
    explicit IteratorsOnly(Iterable<Value>* file) : file_(file) {}
    tools::dp::Iterator<Value>* iterator() override { return file_->iterator(); }
    std::int64_t getNbItems() override { return file_->getNbItems(); }

private:
    system::LocalCounted<Iterable<Value>> file_;
};

enum class Medium { HDF5, File, IteratorsOnly };

// The same values in an HDF5 collection, in a record file and behind
// iterators only.
class BlockReaderTest : public ::testing::TestWithParam<Medium> {
protected:
    // The iterable over `values` of the kind the test runs with.
    Iterable<Value>& iterableOf(const std::vector<Value>& values) {
        const std::string name = dir_.file("values" + std::to_string(made_++));
        if (GetParam() == Medium::HDF5) {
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
        if (GetParam() == Medium::IteratorsOnly) {
            file_ = new IteratorsOnly(new tools::collections::impl::IterableFile<Value>(name, 1000));
        }
        return *file_;
    }

    TempDir dir_;
    int made_ = 0;
    system::LocalCounted<tools::storage::impl::Storage> storage_;
    system::LocalCounted<Iterable<Value>> file_;
};

// Every item exactly once on four threads, for counts around a block, each
// at the position its block's start tells.
TEST_P(BlockReaderTest, HandsOutEveryItemOnceOnSeveralThreads) {
    for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}, Reader::BLOCK, 3 * Reader::BLOCK + 5}) {
        const std::vector<Value> values = valuesUpTo(n);
        Iterable<Value>& iterable = iterableOf(values);
        EXPECT_EQ(iterable.canReadItems(), GetParam() != Medium::IteratorsOnly);
        system::LocalCounted<Progress> progress(new Progress());
        std::vector<std::vector<Value>> seen(4);
        // Items not at the position their block's start gives them.
        std::atomic<std::uint64_t> misplaced{0};
        {
            Reader reader(iterable, progress.get());
            EXPECT_EQ(reader.isDone(), n == 0);
            std::vector<std::thread> threads;
            for (std::size_t t = 0; t < seen.size(); ++t) {
                threads.emplace_back([&reader, &seen, &values, &misplaced, t] {
                    std::vector<Value> block(1000);
                    std::uint64_t first = 0;
                    while (const std::uint64_t got = reader.read(block.data(), block.size(), &first)) {
                        seen[t].insert(seen[t].end(), block.begin(), block.begin() + static_cast<long>(got));
                        for (std::uint64_t i = 0; i < got; ++i) {
                            misplaced += first + i < values.size() && values[first + i] == block[i] ? 0 : 1;
                        }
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
        EXPECT_EQ(misplaced, 0u) << n;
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

// A stored collection and a record file read any range, cut at the last
// item.
TEST_P(BlockReaderTest, ReadsRangesCutAtTheLastItem) {
    if (GetParam() == Medium::IteratorsOnly) {
        GTEST_SKIP() << "reads through iterators only";
    }
    const std::vector<Value> values = valuesUpTo(10);
    Iterable<Value>& collection = iterableOf(values);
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

INSTANTIATE_TEST_SUITE_P(Media, BlockReaderTest,
                         ::testing::Values(Medium::HDF5, Medium::File, Medium::IteratorsOnly),
                         [](const ::testing::TestParamInfo<Medium>& info) {
                             return info.param == Medium::HDF5 ? "HDF5"
                                    : info.param == Medium::File ? "File"
                                                                 : "IteratorsOnly";
                         });

}  // namespace
