// Every record type written through the storage tree and read back, on both
// back-ends; in HDF5 mode also after reopening the file read-only.
#include "support/RecordItems.hpp"
#include "support/TempDir.hpp"
#include "tyko/tools/storage/impl/Storage.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tyko::core;
using namespace tyko::core::tools::storage::impl;
using tyko::test::RecordItems;
using tyko::test::TempDir;

namespace {

// The fixture is empty because no state passes between tests: each test body makes its own
// directory and storage. It only gives the typed suite a class to instantiate, so every body runs
// once per type in ItemTypes.
template <typename T>
class CollectionRoundTrip : public ::testing::Test {};

using ItemTypes = ::testing::Types<tools::math::NativeInt8, tools::math::LargeInt<1>, tools::math::LargeInt<2>,
                                   tools::math::LargeInt<3>, tools::math::LargeInt<4>, kmer::impl::Kmer<32>::Count,
                                   kmer::impl::Kmer<64>::Count, kmer::impl::Kmer<96>::Count,
                                   kmer::impl::Kmer<128>::Count, tools::misc::IHistogram::Entry>;
TYPED_TEST_SUITE(CollectionRoundTrip, ItemTypes);

// Collects what a complete pass of a new iterator yields, in iteration order. Each call asks the
// iterable for another iterator, so calling it twice on one collection tests two independent
// passes.
template <typename T>
std::vector<T> readAll(tools::collections::Iterable<T>& iterable) {
    std::vector<T> items;
    system::LocalCounted<tools::dp::Iterator<T>> it(iterable.iterator());
    for (it->first(); !it->isDone(); it->next()) {
        items.push_back(it->item());
    }
    return items;
}

template <typename T>
void expectItems(const std::vector<T>& expected, const std::vector<T>& actual) {
    // The size check comes first because the loop indexes both vectors by the expected size. A
    // failed ASSERT here leaves only this helper, so the calling test goes on with its next
    // statement.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(RecordItems<T>::equal(expected[i], actual[i])) << "item " << i;
    }
}

TYPED_TEST(CollectionRoundTrip, TenThousandItemsOnBothBackEnds) {
    using T = TypeParam;
    std::vector<T> items;
    // 10000 items do not fit in two blocks of 4096, so a pass over the HDF5 back-end has to cross
    // two block boundaries and end on a partial block of 1808.
    for (std::uint64_t i = 0; i < 10000; ++i) {
        items.push_back(RecordItems<T>::make(i));
    }
    for (StorageMode_e mode : {STORAGE_FILE, STORAGE_HDF5}) {
        SCOPED_TRACE(mode == STORAGE_FILE ? "flat files" : "HDF5");
        // The directory is made anew in each pass, since both modes use the same storage name
        // "graph".
        TempDir dir(TempDir::Cwd);
        StorageFactory factory(mode);
        {
            system::LocalCounted<Storage> storage(factory.createStorage("graph", true, false));
            auto& collection = storage->getGroup("zev").getCollection<T>("items");
            // Two appends of 3 and 9997 items land in append order.
            collection.insert(items.data(), 3);
            collection.insert(items.data() + 3, items.size() - 3);
            collection.flush();
            EXPECT_EQ(10000, collection.getNbItems());
            expectItems(items, readAll<T>(collection));
            // A second pass through a fresh iterator gives the same.
            expectItems(items, readAll<T>(collection));
        }
        // Only HDF5 is reopened. The flat-file back-end starts a file afresh whenever its
        // collection is made, so there would be nothing to read back. The block above has to end
        // first, so that the writing storage is gone.
        if (mode == STORAGE_HDF5) {
            system::LocalCounted<Storage> storage(factory.createStorage("graph", false, false));
            auto& collection = storage->getGroup("zev").getCollection<T>("items");
            EXPECT_EQ(10000, collection.getNbItems());
            expectItems(items, readAll<T>(collection));
        }
    }
}

TYPED_TEST(CollectionRoundTrip, EmptyCollectionIsDoneAtOnce) {
    using T = TypeParam;
    for (StorageMode_e mode : {STORAGE_FILE, STORAGE_HDF5}) {
        TempDir dir(TempDir::Cwd);
        StorageFactory factory(mode);
        system::LocalCounted<Storage> storage(factory.createStorage("graph", true, false));
        auto& collection = storage->getGroup("").getCollection<T>("empty");
        // A null pointer with a count of zero must be accepted and must leave the collection
        // empty.
        collection.insert(static_cast<const T*>(nullptr), 0);
        EXPECT_EQ(0, collection.getNbItems());
        system::LocalCounted<tools::dp::Iterator<T>> it(collection.iterator());
        // Checked before first() as well as after it: an iterator over nothing must not claim a
        // current item in either state.
        EXPECT_TRUE(it->isDone());
        it->first();
        EXPECT_TRUE(it->isDone());
    }
}

}  // namespace
