/*
 * Checks how a collection made of a Bag and an Iterable shares out its work: insertions and
 * flushes must reach the first, the item count must come from the second. RecordingBag can play
 * either half, so a test passes two objects to see which one a call reached, or one object twice
 * to watch its reference count. The last test pins the defaults: properties are not kept and a
 * bulk read throws.
 */
#include "tyko/tools/collections/impl/CollectionAbstract.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tyko::core::tools::collections;
using tyko::core::system::SmartPointer;

namespace {

// A bag that records what reaches insert(const T&) and counts flushes; also an
// iterable of what it recorded, so one object can be both halves.
class RecordingBag : public Bag<int>, public Iterable<int>, public SmartPointer {
public:
    explicit RecordingBag(int* destroyed = nullptr) : destroyed_(destroyed) {}
    ~RecordingBag() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    using Bag<int>::insert;
    // The vector and array overloads, kept visible by the using-declaration above, end up here one
    // item at a time.
    void insert(const int& item) override { items.push_back(item); }
    void flush() override { ++flushes; }
    // No test walks the items through a collection, so there is nothing to iterate with.
    tyko::core::tools::dp::Iterator<int>* iterator() override { return nullptr; }
    std::int64_t getNbItems() override { return static_cast<std::int64_t>(items.size()); }

    std::vector<int> items;
    int flushes = 0;

private:
    // Counter belonging to the test, or null; it has to outlive the bag, whose destructor writes
    // to it.
    int* destroyed_;
};

class TestCollection : public impl::CollectionAbstract<int>, public SmartPointer {
public:
    TestCollection(Bag<int>* bag, Iterable<int>* iterable) : CollectionAbstract(bag, iterable) {}
    void remove() override {}
};

}  // namespace

TEST(Bag, BulkInsertDefaultsGoThroughSingleInsert) {
    struct Case {
        std::vector<int> source;
        std::size_t n;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{}, 0, {}},
        {{1, 2, 3, 4, 5}, 0, {1, 2, 3, 4, 5}},  // 0 stands for the whole vector
        {{1, 2, 3, 4, 5}, 3, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        RecordingBag bag;
        bag.insert(c.source, c.n);
        EXPECT_EQ(bag.items, c.expected) << "n=" << c.n;
    }

    RecordingBag bag;
    const int array[] = {7, 8, 9};
    bag.insert(array, 2);
    bag.insert(static_cast<const int*>(nullptr), 0);  // count 0 never reads the array
    EXPECT_EQ(bag.items, (std::vector<int>{7, 8}));
}

TEST(CollectionAbstract, ForwardsToItsHalves) {
    // Neither object is deleted here: the collection holds the only reference to each and releases
    // it when it is destroyed.
    auto* bag = new RecordingBag;
    auto* iterable = new RecordingBag;
    // Two items here against four in the bag at the end, so a count of 2 can only come from this
    // half.
    iterable->items = {1, 2};
    TestCollection collection(bag, iterable);

    collection.insert(4);
    collection.insert(std::vector<int>{5, 6}, 0);
    const int array[] = {7};
    collection.insert(array, 1);
    collection.flush();
    EXPECT_EQ(bag->items, (std::vector<int>{4, 5, 6, 7}));
    EXPECT_EQ(bag->flushes, 1);
    EXPECT_EQ(collection.getNbItems(), 2);
    EXPECT_EQ(collection.bag(), bag);
    EXPECT_EQ(collection.iterable(), iterable);
    EXPECT_EQ(bag->getRefCount(), 1);  // borrowing through bag() takes no reference
}

TEST(CollectionAbstract, SettersKeepOneReferencePerHalf) {
    int destroyed = 0;
    auto* first = new RecordingBag(&destroyed);
    {
        TestCollection collection(first, first);  // one object, both halves
        EXPECT_EQ(first->getRefCount(), 2);
        collection.setBag(first);  // already held: count untouched
        EXPECT_EQ(first->getRefCount(), 2);

        // The iterable half still refers to the object, so the count drops from 2 to 1 and it
        // survives.
        collection.setBag(nullptr);
        EXPECT_EQ(collection.bag(), nullptr);
        EXPECT_EQ(first->getRefCount(), 1);

        auto* second = new RecordingBag(&destroyed);
        collection.setIterable(second);  // releases the last reference on `first`
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(second->getRefCount(), 1);
    }
    // One destruction for the first object and one for the second, released when the collection
    // left its scope.
    EXPECT_EQ(destroyed, 2);
}

TEST(CollectionAbstract, NoPropertiesAndNoBulkReadByDefault) {
    auto* half = new RecordingBag;
    TestCollection collection(half, half);
    collection.addProperty("key", "value");
    EXPECT_EQ(collection.getProperty("key"), "");
    EXPECT_EQ(collection.getProperty("other"), "");

    int buffer[2];
    int* out = buffer;
    // What is thrown is a plain C string, which a handler for exception classes would miss.
    try {
        collection.getItems(out);
        FAIL() << "getItems must throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "Iterable::getItems... SHOULD NOT BE HERE...");
    }
}
