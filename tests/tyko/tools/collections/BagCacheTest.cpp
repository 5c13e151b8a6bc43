// Write caches: when the shared bag sees inserts and flushes, the lock
// around them, copies, and the refusals.
#include "tyko/system/Exception.hpp"
#include "tyko/tools/collections/impl/BagCache.hpp"
#include "tyko/tools/collections/impl/CollectionCache.hpp"
#include "tyko/tools/math/LargeInt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tyko::core;
using namespace tyko::core::tools::collections::impl;
using Value = tools::math::LargeInt<1>;

namespace {

// Records every call it receives as text.
class RecordingBag : public tools::collections::Bag<Value>, public system::SmartPointer {
public:
    // The log is held by reference and must outlive the bag; the tests declare it first.
    explicit RecordingBag(std::vector<std::string>& log) : log_(log) {}
    // Logged as "one" so that a cache passing items on singly would show in the compared lists.
    void insert(const Value& item) override { log_.push_back("one " + std::to_string(item.getWord(0))); }
    void insert(const Value* items, std::size_t n) override {
        // Thrown before anything is logged, so a refused write leaves no trace in the log.
        if (failing) {
            throw system::Exception("disk full");
        }
        std::string text = "insert";
        for (std::size_t i = 0; i < n; ++i) {
            text += " " + std::to_string(items[i].getWord(0));
        }
        log_.push_back(text);
    }
    void flush() override {
        if (failing) {
            throw system::Exception("disk full");
        }
        log_.push_back("flush");
    }
    bool failing = false;

private:
    std::vector<std::string>& log_;
};

// Counts instead of locking: depth is back at 0 when the locks and unlocks balance. A plain int
// will do because these tests use one thread.
class CountingSynchro : public system::ISynchronizer, public system::SmartPointer {
public:
    void lock() override { ++depth; }
    void unlock() override { --depth; }
    int depth = 0;
};

TEST(BagCache, WritesAFullBufferAtTheNextInsert) {
    std::vector<std::string> log;
    system::LocalCounted<RecordingBag> bag(new RecordingBag(log));
    system::LocalCounted<CountingSynchro> synchro(new CountingSynchro);
    {
        BagCache<Value> cache(bag.get(), 3, synchro.get());
        cache.insert(Value(1));
        cache.insert(Value(2));
        cache.insert(Value(3));
        EXPECT_TRUE(log.empty());
        // The buffer of 3 is full but stays unwritten until an item finds no room: inserting 4
        // makes the cache write 1 2 3 in one bulk call, and 4 then waits in the buffer.
        cache.insert(Value(4));
        EXPECT_EQ((std::vector<std::string>{"insert 1 2 3"}), log);
        cache.flush();
        EXPECT_EQ((std::vector<std::string>{"insert 1 2 3", "insert 4", "flush"}), log);
        cache.flush();  // empty: only the bag's flush
        EXPECT_EQ("flush", log.back());
        EXPECT_EQ(4u, log.size());

        // A copy starts empty; the source keeps and writes its own items.
        cache.insert(Value(5));
        // Declared after the source, the copy is destroyed first; that is why 6 7 8 come before 5
        // in the final log.
        BagCache<Value> copy(cache);
        // Adds just the bag's flush, taking the log from 4 entries to 5: item 5 stays in the
        // source's buffer.
        copy.flush();
        EXPECT_EQ(5u, log.size());
        // Bulk inserts go through the buffer item by item.
        const Value values[] = {Value(6), Value(7), Value(8)};
        // Three items exactly fill the copy's buffer, and with no fourth to push them out the log
        // stays at 5 entries.
        copy.insert(values, 3);
        EXPECT_EQ(5u, log.size());
    }
    // Destruction flushes both.
    EXPECT_EQ((std::vector<std::string>{"insert 1 2 3", "insert 4", "flush", "flush", "flush", "insert 6 7 8",
                                        "flush", "insert 5", "flush"}),
              log);
    EXPECT_EQ(0, synchro->depth);
}

TEST(BagCache, RefusalsAndAThrowingBag) {
    std::vector<std::string> log;
    system::LocalCounted<RecordingBag> bag(new RecordingBag(log));
    system::LocalCounted<CountingSynchro> synchro(new CountingSynchro);
    EXPECT_THROW(BagCache<Value>(bag.get(), 0, synchro.get()), system::Exception);
    EXPECT_THROW(BagCache<Value>(nullptr, 4, synchro.get()), system::Exception);
    {
        // With room for one item, the second insert must first write the first one, and so meets
        // the failing bag.
        BagCache<Value> cache(bag.get(), 1, synchro.get());
        cache.insert(Value(1));
        bag->failing = true;
        EXPECT_THROW(cache.insert(Value(2)), system::Exception);
        EXPECT_EQ(0, synchro->depth) << "the lock is free after a throwing bag";
        EXPECT_THROW(cache.flush(), system::Exception);
        EXPECT_EQ(0, synchro->depth);
        bag->failing = false;
        cache.flush();  // the kept item is written now
        // Item 1 stayed buffered through two failed writes. It is the first log entry because the
        // failed calls recorded nothing.
        EXPECT_EQ("insert 1", log[0]);
        cache.insert(Value(3));
        // Item 3 is still in the buffer, so the destructor has to write and the bag throws. An
        // exception leaving a destructor would normally end the program.
        bag->failing = true;
        // The destructor reports instead of throwing.
    }
    EXPECT_EQ(0, synchro->depth);
}

TEST(BagCache, AFlushedCacheLeavesTheBagAloneAtDestruction) {
    std::vector<std::string> log;
    system::LocalCounted<RecordingBag> bag(new RecordingBag(log));
    system::LocalCounted<CountingSynchro> synchro(new CountingSynchro);
    // A destructor that reached the failing bag would add no log entry, as the bag throws before
    // logging; the empty stderr is what shows that neither cache tried.
    testing::internal::CaptureStderr();
    {
        BagCache<Value> cache(bag.get(), 4, synchro.get());
        cache.insert(Value(1));
        cache.flush();
        BagCache<Value> unused(cache);
        // A disk that fills up after the last flush: nothing is lost, so
        // nothing is written and nothing reported.
        bag->failing = true;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ((std::vector<std::string>{"insert 1", "flush"}), log);
}

TEST(CollectionCache, CachesWritesAndReadsThrough) {
    std::vector<std::string> log;
    // A collection whose bag records and whose iterable answers a count.
    class Counted : public tools::collections::Iterable<Value>, public system::SmartPointer {
    public:
        tools::dp::Iterator<Value>* iterator() override { return nullptr; }
        // 42 differs from the two items inserted, so the count can only come from the target's
        // iterable.
        std::int64_t getNbItems() override { return 42; }
    };
    class Target : public CollectionAbstract<Value>, public system::SmartPointer {
    public:
        Target(Bag<Value>* bag, Iterable<Value>* iterable) : CollectionAbstract<Value>(bag, iterable) {}
        void remove() override { removed = true; }
        bool removed = false;
    };
    system::LocalCounted<Target> target(new Target(new RecordingBag(log), new Counted));
    system::LocalCounted<CollectionCache<Value>> cache(new CollectionCache<Value>(*target, 2, nullptr));
    cache->insert(Value(1));
    cache->insert(Value(2));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(42, cache->getNbItems());
    cache->remove();
    EXPECT_TRUE(target->removed);
    // Items 1 and 2 were still buffered when remove was called, which neither wrote nor dropped
    // them.
    cache->flush();
    EXPECT_EQ((std::vector<std::string>{"insert 1 2", "flush"}), log);
}

}  // namespace
