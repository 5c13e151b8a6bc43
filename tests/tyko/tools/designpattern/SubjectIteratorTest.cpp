/*
 * Checks an iterator that wraps another one and tells listeners about the progress of the walk.
 * first() opens a cycle with init, next() reports steps through inc in groups of the modulo, and
 * the isDone() call that finds the end sends finish. Fixture joins such an iterator to a listener
 * that logs its calls, so most tests compare a whole event sequence. The others cover the
 * forwarding of slot and reset to the wrapped iterator, and the references held on iterator and
 * listener.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"
#include "tyko/tools/designpattern/impl/SubjectIterator.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"

namespace {

using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::core::tools::dp::IteratorListener;
using tyko::core::tools::dp::impl::SubjectIterator;
using tyko::core::tools::dp::impl::VectorIterator;

using Events = std::vector<std::string>;

// Turns each notification into text, so order, number and arguments are checked by comparing one
// vector. The calls it does not override keep the base listener's behaviour.
class RecordingListener : public IteratorListener {
public:
    void init() override { events.push_back("init"); }
    void finish() override { events.push_back("finish"); }
    void inc(std::uint64_t n) override { events.push_back("inc " + std::to_string(n)); }
    Events events;
};

// Gives 0 to n - 1, and an empty vector for n = 0.
std::vector<int> range(int n) {
    std::vector<int> values;
    for (int i = 0; i < n; ++i) {
        values.push_back(i);
    }
    return values;
}

struct Fixture {
    explicit Fixture(int items, std::uint32_t modulo)
        : listener(new RecordingListener),
          it(new SubjectIterator<int>(new VectorIterator<int>(range(items)), modulo, listener.get())) {}

    std::vector<int> walk() {
        std::vector<int> seen;
        for (it->first(); !it->isDone(); it->next()) {
            seen.push_back(it->item());
        }
        return seen;
    }

    // The order of these two members matters: the iterator's initializer reads listener, so
    // listener must be declared, and thus built, first. Destruction runs the other way round, and
    // the iterator goes before the listener.
    LocalCounted<RecordingListener> listener;
    LocalCounted<SubjectIterator<int>> it;
};

TEST(SubjectIteratorTest, ReportsIncZeroThenEveryModuloNextAndFinishOnce) {
    // The first next() reports 0 and every modulo-th one after it reports the modulo. With 7 items
    // and modulo 3, calls 1, 4 and 7 report 0, 3 and 3; with 6 items, calls 5 and 6 are left
    // unreported. An empty walk makes no next() call and so has no inc.
    const struct {
        int items;
        std::uint32_t modulo;
        Events expected;
    } cases[] = {
        {0, 5, {"init", "finish"}},
        {1, 5, {"init", "inc 0", "finish"}},
        {4, 1, {"init", "inc 0", "inc 1", "inc 1", "inc 1", "finish"}},
        {3, 0, {"init", "inc 0", "inc 1", "inc 1", "finish"}},  // 0 acts as 1
        {7, 3, {"init", "inc 0", "inc 3", "inc 3", "finish"}},
        {6, 3, {"init", "inc 0", "inc 3", "finish"}},
    };
    for (const auto& c : cases) {
        Fixture f(c.items, c.modulo);
        EXPECT_EQ(f.walk(), range(c.items));
        EXPECT_EQ(f.listener->events, c.expected) << c.items << " items, modulo " << c.modulo;
    }
}

TEST(SubjectIteratorTest, FinishIsSentOnceHoweverOftenTheEndIsAsked) {
    Fixture f(2, 1);
    f.walk();
    // walk() ended on an isDone() that returned true and sent finish. Neither asking again nor
    // stepping past the end may add an event.
    EXPECT_TRUE(f.it->isDone());
    EXPECT_TRUE(f.it->isDone());
    f.it->next();
    EXPECT_EQ(f.listener->events, (Events{"init", "inc 0", "inc 1", "finish"}));
}

TEST(SubjectIteratorTest, FirstAfterTheEndStartsANewCycle) {
    Fixture f(2, 1);
    f.walk();
    // The step counter restarts with the cycle, which is why "inc 0" appears a second time.
    f.walk();
    EXPECT_EQ(f.listener->events,
              (Events{"init", "inc 0", "inc 1", "finish", "init", "inc 0", "inc 1", "finish"}));
}

TEST(SubjectIteratorTest, RewindBeforeTheEndSendsNoSecondInit) {
    Fixture f(3, 1);
    f.it->first();
    f.it->next();
    // The end has not been reported yet, so the cycle is still open and this first() only rewinds.
    f.it->first();
    EXPECT_EQ(f.listener->events, (Events{"init", "inc 0"}));
}

TEST(SubjectIteratorTest, WithoutListenerYieldsTheWrappedItems) {
    LocalCounted<SubjectIterator<int>> it(new SubjectIterator<int>(new VectorIterator<int>({4, 5, 6}), 2, nullptr));
    std::vector<int> seen;
    for (it->first(); !it->isDone(); it->next()) {
        seen.push_back(it->item());
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 5, 6}));
}

TEST(SubjectIteratorTest, ResetClearsItsOwnStateAndResetsTheWrappedIterator) {
    LocalCounted<VectorIterator<int>> inner(new VectorIterator<int>({1}));
    LocalCounted<SubjectIterator<int>> it(new SubjectIterator<int>(inner.get(), 1, nullptr));
    int slot = 9;
    it->setItem(slot);
    EXPECT_EQ(&inner->item(), &slot);  // the slot goes to the wrapped iterator
    // Both flags are set separately, so each check after reset() starts from a flag that was true.
    it->setStarted(true);
    inner->setStarted(true);

    it->reset();
    EXPECT_FALSE(it->isStarted());
    EXPECT_FALSE(inner->isStarted());
    EXPECT_NE(&inner->item(), &slot);
}

TEST(SubjectIteratorTest, HoldsItsIteratorAndEachListenerOnce) {
    LocalCounted<VectorIterator<int>> inner(new VectorIterator<int>({1}));
    LocalCounted<RecordingListener> listener(new RecordingListener);
    {
        SubjectIterator<int> it(inner.get(), 1, listener.get());
        // Adding a listener that is already registered, or null, changes nothing: the listener's
        // count stays at 2, one for the local holder and one for the iterator.
        it.addObserver(listener.get());
        it.addObserver(nullptr);
        EXPECT_EQ(inner->getRefCount(), 2);
        EXPECT_EQ(listener->getRefCount(), 2);
        it.first();
        EXPECT_EQ(listener->events, (Events{"init"}));  // notified once, not twice
    }
    EXPECT_EQ(inner->getRefCount(), 1);
    EXPECT_EQ(listener->getRefCount(), 1);
}

TEST(SubjectIteratorTest, RefusesANullIterator) {
    // A missing listener is accepted, but there is no walk without a wrapped iterator, so the
    // constructor throws.
    EXPECT_THROW(SubjectIterator<int>(nullptr, 1, nullptr), Exception);
}

TEST(IteratorListenerTest, TheBaseListenerIsSilent) {
    // The base class can be instantiated and its calls do nothing visible, so a derived listener
    // needs to override only the notifications it wants.
    LocalCounted<IteratorListener> silent(new IteratorListener);
    LocalCounted<SubjectIterator<int>> it(new SubjectIterator<int>(new VectorIterator<int>({1, 2}), 1, silent.get()));
    silent->setMessage("%s", "label");
    silent->set(5);
    std::vector<int> seen;
    for (it->first(); !it->isDone(); it->next()) {
        seen.push_back(it->item());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

}  // namespace
