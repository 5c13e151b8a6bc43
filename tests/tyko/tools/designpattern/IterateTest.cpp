// The parallel loop over a shared iterator: every item reaches exactly one
// functor whatever the numbers of items, workers and group size; failures of
// a functor or of the iterator reach the caller without a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/IDispatcher.hpp"
#include "tyko/tools/designpattern/impl/CompositeIterator.hpp"
#include "tyko/tools/designpattern/impl/Dispatcher.hpp"
#include "tyko/tools/designpattern/impl/SerialDispatcher.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"

namespace dp = tyko::core::tools::dp;
using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;

namespace {

// Yields 0 .. size-1 into the slot it is pointed at, and counts the calls
// the loop makes on it. `failAt` makes next() throw when it would produce
// that value.
class RangeIterator : public dp::Iterator<std::uint64_t> {
public:
    explicit RangeIterator(std::uint64_t size, std::uint64_t failAt = UINT64_MAX) : size(size), failAt(failAt) {}

    // Starts over from value 0. Only next() compares with `failAt`, so a failure can be set for
    // values from 1 on.
    void first() override {
        ++nbFirst;
        position = 0;
        produce();
    }
    // A call past the end is counted and changes nothing else, so several workers may each run
    // into the end and be told apart by the count.
    void next() override {
        if (position >= size) {
            ++nbNextAfterEnd;
            return;
        }
        ++position;
        // The position has already moved on but nothing has been written, so the slot still holds
        // the previous value when the exception leaves.
        if (position == failAt) {
            throw std::runtime_error("iterator failure");
        }
        produce();
    }
    bool isDone() override { return position >= size; }
    // Refers to whichever slot is set at the moment: the iterator's own default or a buffer entry
    // supplied by the loop.
    std::uint64_t& item() override { return *currentItem; }

    // Compares addresses, not values. It tells whether the loop has set the slot back to the
    // iterator's own one after using its buffers.
    bool pointsAtDefault() const { return currentItem == &defaultItem; }

    int nbFirst = 0;
    int nbNextAfterEnd = 0;

private:
    void produce() {
        // At the end nothing is written, so the slot keeps the last value and no item equal to
        // `size` can appear.
        if (position < size) {
            *currentItem = position;
        }
    }

    std::uint64_t size;
    std::uint64_t failAt;
    std::uint64_t position = 0;
};

// One worker's share of the items.
struct Collector {
    // Copies the item, because the reference may point into a loop buffer that is filled again
    // later. No lock is needed as long as each worker has its own Collector.
    void operator()(const std::uint64_t& item) { items.push_back(item); }
    std::vector<std::uint64_t> items;
};

// One worker gets the serial dispatcher and any larger number the threaded one, so a test looping
// over worker counts covers both. Do not pass 0: it would reach the threaded dispatcher, which
// takes it as the core count.
LocalCounted<dp::IDispatcher> makeDispatcher(std::uint64_t nbWorkers) {
    if (nbWorkers == 1) {
        return LocalCounted<dp::IDispatcher>(new dp::impl::SerialDispatcher());
    }
    return LocalCounted<dp::IDispatcher>(new dp::impl::Dispatcher(nbWorkers));
}

}  // namespace

TEST(Iterate, EveryItemOnceOverItemsWorkersAndGroupSizes) {
    // The counts lie on both sides of the group sizes: 6 and 7 around a group of 7, and 999, 1000
    // and 1001 around a group of 1000. 7001 leaves a last group of one item for both sizes, as
    // 1000 * 7 + 1 and as 7 * 1000 + 1.
    const std::uint64_t counts[] = {0, 1, 6, 7, 999, 1000, 1001, 7001};
    const std::uint64_t workers[] = {1, 2, 3, 8};
    const std::uint64_t groupSizes[] = {1, 7, 1000};
    for (std::uint64_t nbWorkers : workers) {
        LocalCounted<dp::IDispatcher> dispatcher = makeDispatcher(nbWorkers);
        for (std::uint64_t groupSize : groupSizes) {
            for (std::uint64_t count : counts) {
                SCOPED_TRACE(testing::Message() << "workers " << nbWorkers << ", group " << groupSize << ", items "
                                                << count);
                RangeIterator iterator(count);
                // Sized once and not resized afterwards, so the pointers collected below stay
                // valid during the loop.
                std::vector<Collector> collectors(nbWorkers);
                std::vector<Collector*> functors;
                for (Collector& collector : collectors) {
                    functors.push_back(&collector);
                }
                const dp::IDispatcher::Status status = dispatcher->iterate(&iterator, functors, groupSize);

                EXPECT_EQ(status.nbCores, nbWorkers);
                std::vector<std::uint64_t> all;
                for (const Collector& collector : collectors) {
                    all.insert(all.end(), collector.items.begin(), collector.items.end());
                }
                // Which worker gets which item is not fixed, so the shares are merged and sorted.
                // A lost item or one delivered twice then shows up as a difference from 0 ..
                // count-1.
                std::sort(all.begin(), all.end());
                std::vector<std::uint64_t> expected(count);
                for (std::uint64_t i = 0; i < count; ++i) {
                    expected[i] = i;
                }
                EXPECT_EQ(all, expected);
                // The walk is started once for all workers together; a second first() would
                // deliver items again.
                EXPECT_EQ(iterator.nbFirst, 1);
                // Every worker but the one that found the end asks once more.
                EXPECT_EQ(iterator.nbNextAfterEnd, static_cast<int>(nbWorkers) - 1);
                EXPECT_FALSE(iterator.isStarted());
                EXPECT_TRUE(iterator.pointsAtDefault());
            }
        }
    }
}

TEST(Iterate, OneFunctorFormCopiesPerUnitAndSharesCaptures) {
    // A copy shares what the functor captures by reference.
    std::vector<std::atomic<int>> seen(5000);
    // The counters are atomic because the copies of the functor run in different threads. A lost
    // item would leave 0 in its counter and a repeated one 2, so the final check for 1 catches
    // both.
    auto functor = [&seen](const std::uint64_t& item) { seen[item].fetch_add(1); };
    dp::impl::Dispatcher dispatcher(4);
    RangeIterator iterator(seen.size());
    const auto status = dispatcher.iterate(&iterator, functor, 1000);
    EXPECT_EQ(status.nbCores, 4u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n.load() == 1; }));
}

TEST(Iterate, SerialDispatcherKeepsIteratorOrder) {
    dp::impl::SerialDispatcher dispatcher;
    Collector collector;
    std::vector<Collector*> functors{&collector};
    RangeIterator iterator(25);
    // 25 items in groups of 7 make three full groups and one of 4, so order must hold across
    // groups and in a partial one.
    dispatcher.iterate(&iterator, functors, 7);
    std::vector<std::uint64_t> expected(25);
    for (std::uint64_t i = 0; i < 25; ++i) {
        expected[i] = i;
    }
    // Compared without sorting, since the order itself is what is tested here.
    EXPECT_EQ(collector.items, expected);
}

TEST(Iterate, GroupSizeZeroIsRefused) {
    dp::impl::SerialDispatcher dispatcher;
    Collector collector;
    std::vector<Collector*> functors{&collector};
    RangeIterator iterator(3);
    EXPECT_THROW(dispatcher.iterate(&iterator, functors, 0), Exception);
    // The refusal comes before first(), so the iterator is left as it was.
    EXPECT_EQ(iterator.nbFirst, 0);
}

TEST(Iterate, FailuresReachTheCallerAndStopTheLoop) {
    // Far more items than the workers can take before they notice the failure at item 500, so that
    // an early stop shows in the count of processed items.
    const std::uint64_t total = 200000;
    for (std::uint64_t nbWorkers : {1, 2, 8}) {
        SCOPED_TRACE(testing::Message() << "workers " << nbWorkers);
        LocalCounted<dp::IDispatcher> dispatcher = makeDispatcher(nbWorkers);

        // A functor that throws.
        std::atomic<std::uint64_t> processed{0};
        // Every copy of the functor adds to the same counter, the failing item included, as it is
        // counted before the throw.
        auto failing = [&processed](const std::uint64_t& item) {
            processed.fetch_add(1);
            if (item == 500) {
                throw Exception("functor failed at %d", 500);
            }
        };
        RangeIterator items(total);
        try {
            dispatcher->iterate(&items, failing, 7);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.getMessageText(), "functor failed at 500");
        }
        // The other workers stop taking items instead of finishing the walk.
        EXPECT_LT(processed.load(), total);
        // The iteration is closed on the failing path too, not only after a full walk.
        EXPECT_FALSE(items.isStarted());

        // An iterator that throws while the loop's lock is held: the lock is
        // released, so the other workers end instead of waiting forever.
        RangeIterator broken(total, 3000);
        // Adds to the counter used above, whose value has been checked by now and is not read
        // again.
        auto counting = [&processed](const std::uint64_t&) { processed.fetch_add(1); };
        // The exception keeps its type on the way from a worker to the caller. With groups of one
        // item the workers go back to the shared iterator for every item, so they are likely to be
        // waiting for the lock when next() throws at 3000.
        EXPECT_THROW(dispatcher->iterate(&broken, counting, 1), std::runtime_error);
    }
}

TEST(Iterate, VectorIteratorsAloneAndInACompositeDeliverTheirItems) {
    // Items held in a vector are copied into the workers' buffers.
    for (std::uint64_t nbWorkers : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "workers " << nbWorkers);
        LocalCounted<dp::IDispatcher> dispatcher = makeDispatcher(nbWorkers);
        using Values = std::vector<std::uint64_t>;
        using Vector = dp::impl::VectorIterator<std::uint64_t>;
        LocalCounted<Vector> alone(new Vector(Values{1, 2, 3, 4, 5}));
        // The empty part in the middle makes the composite step over a part without items instead
        // of taking it for the end.
        const std::vector<dp::Iterator<std::uint64_t>*> parts{new Vector(Values{1, 2}), new Vector(Values{}),
                                                              new Vector(Values{3, 4, 5})};
        LocalCounted<dp::impl::CompositeIterator<std::uint64_t>> composite(
            new dp::impl::CompositeIterator<std::uint64_t>(parts));
        // The casts give both iterators the common base type, so that one loop body can serve the
        // two.
        for (dp::Iterator<std::uint64_t>* iterator : {static_cast<dp::Iterator<std::uint64_t>*>(alone.get()),
                                                      static_cast<dp::Iterator<std::uint64_t>*>(composite.get())}) {
            std::vector<Collector> collectors(nbWorkers);
            std::vector<Collector*> functors;
            for (Collector& collector : collectors) {
                functors.push_back(&collector);
            }
            // Five items in groups of 2 leave a last group of one.
            dispatcher->iterate(iterator, functors, 2);
            std::vector<std::uint64_t> all;
            for (const Collector& collector : collectors) {
                all.insert(all.end(), collector.items.begin(), collector.items.end());
            }
            std::sort(all.begin(), all.end());
            // The same result is expected from both: splitting the values over parts must not lose
            // or repeat any.
            EXPECT_EQ(all, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
        }
    }
}

TEST(Iterate, CompositeIteratorDeliversTheItemsOfEveryPart) {
    // A bank of several files iterates through a composite: its parts must
    // write into the workers' buffers, not into slots of their own.
    for (std::uint64_t nbWorkers : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "workers " << nbWorkers);
        LocalCounted<dp::IDispatcher> dispatcher = makeDispatcher(nbWorkers);
        // Plain pointers are kept beside the composite so that the parts can be asked about their
        // slots after the loop. The empty part sits between two filled ones.
        auto* first = new RangeIterator(1500);
        auto* empty = new RangeIterator(0);
        auto* last = new RangeIterator(700);
        LocalCounted<dp::impl::CompositeIterator<std::uint64_t>> composite(
            new dp::impl::CompositeIterator<std::uint64_t>({first, empty, last}));
        std::vector<Collector> collectors(nbWorkers);
        std::vector<Collector*> functors;
        for (Collector& collector : collectors) {
            functors.push_back(&collector);
        }
        dispatcher->iterate<std::uint64_t>(composite.get(), functors, 64);

        std::vector<std::uint64_t> all;
        for (const Collector& collector : collectors) {
            all.insert(all.end(), collector.items.begin(), collector.items.end());
        }
        std::sort(all.begin(), all.end());
        std::vector<std::uint64_t> expected;
        // Both filled parts count from 0, so the values 0 to 699 are expected twice and 700 to
        // 1499 once, 2200 items in all. Sorting puts the equal values side by side, as in `all`.
        for (std::uint64_t i = 0; i < 1500; ++i) {
            expected.push_back(i);
        }
        for (std::uint64_t i = 0; i < 700; ++i) {
            expected.push_back(i);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(all, expected);
        // The loop's buffers are gone: no part may still point into them.
        EXPECT_TRUE(first->pointsAtDefault());
        EXPECT_TRUE(last->pointsAtDefault());
    }
}
