/*
 * Checks iterators that share one protocol: first() positions, isDone() is asked before item(),
 * and next() advances. walk() drives that loop for vector, counting and composite iterators, so
 * one expected vector describes a whole traversal. Items are read through a current-item slot,
 * which setItem() redirects to a caller's variable and reset() puts back. The composite tests add
 * ownership: parts are reference counted, and the counts are compared before, during and after a
 * composite's life.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/designpattern/impl/CompositeIterator.hpp"
#include "tyko/tools/designpattern/impl/VectorIterator.hpp"

namespace {

using tyko::core::system::Exception;
using tyko::core::system::LocalCounted;
using tyko::core::tools::dp::Iterator;
using tyko::core::tools::dp::impl::CompositeIterator;
using tyko::core::tools::dp::impl::VectorIterator;

// Lets a test fill the vector and the count independently, as the model's
// iterators do.
class FilledVectorIterator : public VectorIterator<int> {
public:
    FilledVectorIterator(std::vector<int> values, int valid) {
        // The count alone decides where a walk ends: four values with a count of 2 yield only the
        // first two.
        items = std::move(values);
        count = valid;
    }
};

// Calls first() itself, so the iterator may be in any position beforehand. Items are copied out
// before next() runs, because item() returns a reference to a slot that the next step may
// overwrite.
template <class T>
std::vector<T> walk(Iterator<T>& it) {
    std::vector<T> seen;
    for (it.first(); !it.isDone(); it.next()) {
        seen.push_back(it.item());
    }
    return seen;
}

TEST(VectorIteratorTest, VisitsOnlyTheCountedItems) {
    FilledVectorIterator empty({1, 2, 3}, 0);
    empty.first();
    EXPECT_TRUE(empty.isDone());

    FilledVectorIterator partial({1, 2, 3, 4}, 2);
    EXPECT_EQ(walk<int>(partial), (std::vector<int>{1, 2}));
    // Rewinding with first() walks again.
    EXPECT_EQ(walk<int>(partial), (std::vector<int>{1, 2}));
}

TEST(VectorIteratorTest, NextPastTheEndStaysDone) {
    VectorIterator<int> it({7});
    it.first();
    // This step already leaves the only item; the two after it start from the done state and must
    // not bring the iterator back into range.
    it.next();
    it.next();
    it.next();
    EXPECT_TRUE(it.isDone());
}

TEST(VectorIteratorTest, WritesAGivenSlotAndPointsIntoItsVectorOtherwise) {
    VectorIterator<int> it({10, 20, 30});
    it.first();
    // Without a redirected slot, item() refers to the vector element itself, so the address moves
    // by one element per next().
    const int* inside = &it.item();
    it.next();
    EXPECT_EQ(&it.item(), inside + 1);  // no copy on its own

    int slot = -1;
    // Redirecting the slot does not load an item; the first write happens in first(). Starting
    // from -1 makes that write visible.
    it.setItem(slot);
    it.first();
    EXPECT_EQ(slot, 10);
    it.next();
    EXPECT_EQ(slot, 20);
    EXPECT_EQ(&it.item(), &slot);

    it.reset();
    it.first();
    it.next();
    EXPECT_EQ(slot, 20);  // forgotten: no longer written
    EXPECT_EQ(it.item(), 20);
}

TEST(IteratorTest, ResetForgetsSlotAndStartedFlag) {
    VectorIterator<int> it;
    int slot = 42;
    // No walk takes place here, so 42 stays in the slot and item() merely refers to it.
    it.setItem(slot);
    it.setStarted(true);
    EXPECT_EQ(&it.item(), &slot);

    it.reset();
    EXPECT_FALSE(it.isStarted());
    EXPECT_NE(&it.item(), &slot);
    EXPECT_EQ(it.item(), 0);  // the default item
}

// Yields 1..n, written into the current slot.
class CountingIterator : public Iterator<int> {
public:
    explicit CountingIterator(int n) : n(n) {}
    void first() override {
        // Starting at 0 and stepping once sends the first value through the same write as the
        // others. With n = 0 the step gives 1, which is already past the end.
        value = 0;
        next();
    }
    void next() override {
        // The value may go one beyond n, since that is what isDone() tests. For n = 2 it runs 1,
        // 2, 3 and then stays at 3; the final step writes 3 into the slot too.
        if (value <= n) {
            *currentItem = ++value;
        }
    }
    bool isDone() override { return value > n; }
    int& item() override { return *currentItem; }

private:
    int n;
    int value = 0;
};

TEST(IteratorTest, ACopyHasItsOwnCountAndDefaultSlot) {
    CountingIterator original(2);
    // Gives the original a reference of its own, so a count carried over by the copy would show as
    // nonzero.
    original.use();
    original.first();
    CountingIterator copy(original);
    EXPECT_EQ(copy.getRefCount(), 0);
    // The copy has its own default slot, yet keeps the item value 1 that the original had reached.
    EXPECT_NE(&copy.item(), &original.item());
    EXPECT_EQ(copy.item(), 1);
    EXPECT_EQ(walk<int>(copy), (std::vector<int>{1, 2}));

    int slot = 0;
    original.setItem(slot);
    // A slot set by the caller is shared with the copy, unlike the default one: first() on the
    // copy writes 1 into the original's variable.
    CountingIterator redirected(original);
    redirected.first();
    EXPECT_EQ(slot, 1);
    original.reset();
    // Assignment must not leave the copy pointing at the original's default slot, which would
    // dangle once the original is gone.
    copy = original;
    EXPECT_NE(&copy.item(), &original.item());
    copy.setStarted(true);
    CountingIterator started(copy);
    EXPECT_TRUE(started.isStarted());
}

using Parts = std::vector<std::vector<int>>;

// Builds a composite over new vector iterators; the composite holds them.
CompositeIterator<int>* makeComposite(const Parts& parts) {
    std::vector<Iterator<int>*> subs;
    for (const auto& part : parts) {
        // The new iterators start without a reference; the composite takes one on each. The
        // composite returned below is itself unreferenced until the caller puts it in a
        // LocalCounted.
        subs.push_back(new VectorIterator<int>(part));
    }
    return new CompositeIterator<int>(subs);
}

TEST(CompositeIteratorTest, YieldsTheItemsOfEveryPartInOrder) {
    const struct {
        Parts parts;
        std::vector<int> expected;
    } cases[] = {
        {{}, {}},
        {{{}}, {}},
        {{{}, {}, {}}, {}},
        {{{1, 2}}, {1, 2}},
        {{{}, {1}, {2, 3}}, {1, 2, 3}},      // empty first
        {{{1}, {}, {}, {2}}, {1, 2}},        // empty middle
        {{{1, 2}, {3}, {}}, {1, 2, 3}},      // empty last
        {{{}, {1}, {}, {2}, {}}, {1, 2}},
    };
    for (const auto& c : cases) {
        LocalCounted<CompositeIterator<int>> it(makeComposite(c.parts));
        EXPECT_EQ(walk<int>(*it), c.expected) << "parts: " << c.parts.size();
        // The first walk ends behind the last part, so this one passes only if first() goes back
        // to the first part and rewinds the parts as well.
        EXPECT_EQ(walk<int>(*it), c.expected) << "second walk, parts: " << c.parts.size();
    }
}

TEST(CompositeIteratorTest, NextIsHarmlessWhenThereIsNothingToAdvance) {
    // Before first(), on an empty list, and repeatedly past the end.
    LocalCounted<CompositeIterator<int>> empty(makeComposite({}));
    empty->next();
    EXPECT_TRUE(empty->isDone());
    empty->first();
    empty->next();
    EXPECT_TRUE(empty->isDone());

    LocalCounted<CompositeIterator<int>> it(makeComposite({{1}, {}, {2}}));
    // A step before first() must not use up an item: the walk that follows still starts at 1.
    it->next();
    EXPECT_EQ(walk<int>(*it), (std::vector<int>{1, 2}));
    for (int i = 0; i < 5; ++i) {
        it->next();
        EXPECT_TRUE(it->isDone());
    }
}

TEST(CompositeIteratorTest, HoldsOneReferenceOnEachPart) {
    LocalCounted<VectorIterator<int>> kept(new VectorIterator<int>({5}));
    {
        LocalCounted<CompositeIterator<int>> it(new CompositeIterator<int>({kept.get()}));
        // One reference belongs to kept and one to the composite; the latter is dropped when the
        // inner scope ends.
        EXPECT_EQ(kept->getRefCount(), 2);
    }
    EXPECT_EQ(kept->getRefCount(), 1);
}

TEST(CompositeIteratorTest, RefusesANullPartWithoutTakingReferences) {
    LocalCounted<VectorIterator<int>> kept(new VectorIterator<int>({5}));
    try {
        // The valid part stands before the null one on purpose. A destructor does not run for an
        // object whose constructor threw, so a reference taken before the null was noticed would
        // stay behind and the count would be 2.
        CompositeIterator<int> it({kept.get(), nullptr});
        FAIL() << "a null sub-iterator was accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.getMessageText(), "CompositeIterator: null sub-iterator");
    }
    EXPECT_EQ(kept->getRefCount(), 1);
}

}  // namespace
