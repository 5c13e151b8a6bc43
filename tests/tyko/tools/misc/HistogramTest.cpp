// The abundance histogram: counting, the top entry, saved records, merges of
// per-thread caches and the stored record type.
#include "support/TempDir.hpp"
#include "tyko/system/Exception.hpp"
#include "tyko/tools/misc/impl/Histogram.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace tyko::core;
using namespace tyko::core::tools::misc;
using namespace tyko::core::tools::misc::impl;
using Entry = IHistogram::Entry;

namespace {

// Keeps saved entries in memory in the order they arrive. It is reference counted so that the
// histogram and the test can both hold it.
class EntryBag : public tools::collections::Bag<Entry>, public system::SmartPointer {
public:
    void insert(const Entry& entry) override { entries.push_back(entry); }
    void flush() override {}
    std::vector<Entry> entries;
};

// Turns entries into standard pairs, which can be compared as a whole list in one expectation.
std::vector<std::pair<int, std::uint64_t>> pairs(const std::vector<Entry>& entries) {
    std::vector<std::pair<int, std::uint64_t>> out;
    for (const Entry& e : entries) {
        out.emplace_back(e.index, e.abundance);
    }
    return out;
}

TEST(Histogram, CountsWithATopEntryAndSavesEntriesOneToLength) {
    system::LocalCounted<EntryBag> bag(new EntryBag);
    system::LocalCounted<Histogram> histogram(new Histogram(4, bag.get()));
    // With length 4, the 9 is counted in the top entry beside the 4, so get(4) gives 2.
    for (std::uint16_t abundance : {2, 2, 9, 4, 0}) {
        histogram->inc(abundance);
    }
    EXPECT_EQ(2u, histogram->get(2));
    EXPECT_EQ(2u, histogram->get(4));
    EXPECT_EQ(1u, histogram->get(0));
    // Counting folds large values into the top entry, but reading past it is an error.
    EXPECT_THROW(histogram->get(5), system::Exception);
    histogram->save();
    // Entries with a zero count are saved too, while entry 0 is left out even though it was
    // counted once.
    EXPECT_EQ((std::vector<std::pair<int, std::uint64_t>>{{1, 0}, {2, 2}, {3, 0}, {4, 2}}), pairs(bag->entries));
}

TEST(Histogram, LongestTableKeepsEveryIndexAtItsPosition) {
    system::LocalCounted<EntryBag> bag(new EntryBag);
    // The largest length whose indices fit in 16 bits. A 16-bit loop counter tested with "<=
    // length" would wrap to 0 here and never stop.
    system::LocalCounted<Histogram> histogram(new Histogram(65535, bag.get()));
    histogram->inc(65535);
    histogram->inc(65534);
    histogram->save();
    ASSERT_EQ(bag->entries.size(), 65535u);
    EXPECT_EQ(bag->entries.back().index, 65535);
    EXPECT_EQ(bag->entries.back().abundance, 1u);
    // Index i is saved at position i - 1, because saving begins at 1.
    EXPECT_EQ(bag->entries[65532].index, 65533);
    EXPECT_EQ(bag->entries[65533].abundance, 1u);
    // One more would need an index that 16 bits cannot hold, so the constructor refuses it.
    EXPECT_THROW(Histogram(65536), system::Exception);
}

TEST(Histogram, CachesMergeIntoTheSharedHistogram) {
    system::LocalCounted<Histogram> shared(new Histogram(4));
    {
        // Each cache counts privately and adds its counts to the shared histogram when destroyed.
        // That is why the shared count is still 0 inside this scope.
        HistogramCache first(shared.get(), nullptr);
        HistogramCache second(shared.get(), nullptr);
        first.inc(1);
        second.inc(7);
        second.inc(7);
        EXPECT_EQ(0u, shared->get(1));
    }
    EXPECT_EQ(1u, shared->get(1));
    // Both 7s end in the top entry of the shared table, just as if they had been counted there
    // directly.
    EXPECT_EQ(2u, shared->get(4));
}

// Caches built without a synchronizer, as the counting step builds them,
// destroyed by several threads at once: no count is lost.
TEST(Histogram, ConcurrentMergesWithoutASynchronizerLoseNothing) {
    system::LocalCounted<Histogram> shared(new Histogram(10000));
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&shared] {
            for (int r = 0; r < ROUNDS; ++r) {
                // Built and destroyed in every round, so merges happen 50 times per thread and are
                // likely to overlap.
                HistogramCache cache(shared.get(), nullptr);
                for (std::uint16_t a = 1; a <= 100; ++a) {
                    cache.inc(a);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::uint16_t a = 1; a <= 100; ++a) {
        // Every round of each thread adds one to each abundance: 8 x 50 = 400.
        ASSERT_EQ(static_cast<std::uint64_t>(THREADS * ROUNDS), shared->get(a)) << a;
    }
}

TEST(Histogram, RecordTypeAndStoredCollection) {
    bool isCompound = false;
    const hid_t type = Entry::hdf5(isCompound);
    EXPECT_TRUE(isCompound);
    // The record is 16 bytes with members at 0 and 8, which leaves a full 8 bytes for the second
    // one.
    EXPECT_EQ(16u, H5Tget_size(type));
    ASSERT_EQ(2, H5Tget_nmembers(type));
    EXPECT_EQ(0u, H5Tget_member_offset(type, 0));
    EXPECT_EQ(8u, H5Tget_member_offset(type, 1));
    // The type handle belongs to the caller and has to be closed.
    H5Tclose(type);

    using namespace tools::storage::impl;
    tyko::test::TempDir dir(tyko::test::TempDir::Cwd);
    // Both storage back ends must return the same records in the same order.
    for (StorageMode_e mode : {STORAGE_FILE, STORAGE_HDF5}) {
        system::LocalCounted<Storage> storage(StorageFactory(mode).createStorage("graph", true, false));
        auto& collection = storage->getGroup("zev").getCollection<Entry>("histogram");
        {
            system::LocalCounted<Histogram> histogram(new Histogram(10000, &collection));
            histogram->inc(3);
            // Above the length of 10000, so it is counted in the last entry.
            histogram->inc(12000);
            histogram->save();
            // Flushed before the collection is counted and read back, so that no entry is still
            // waiting in a buffer.
            collection.flush();
        }
        ASSERT_EQ(10000, collection.getNbItems());
        system::LocalCounted<tools::dp::Iterator<Entry>> it(collection.iterator());
        std::uint16_t expected = 1;
        // The expected index advances with the iterator, so a missing, repeated or misplaced
        // record fails at once. Only entries 3 and 10000 hold a count.
        for (it->first(); !it->isDone(); it->next(), ++expected) {
            ASSERT_EQ(expected, it->item().index);
            ASSERT_EQ(expected == 3 || expected == 10000 ? 1u : 0u, it->item().abundance) << expected;
        }
    }
}

}  // namespace
