/*
 * Exercises intrusive reference counting: an object starts with no holders, use() adds one, and
 * the forget() that leaves none destroys it. Probe reports its destruction through an outside
 * counter, which stays readable once the object is gone. setCounted moves a pointer field to a new
 * value and adjusts the counts of both objects, and Holder relies on it to let go at scope exit.
 */
#include "tyko/system/ISmartPointer.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace tyko::core::system;

namespace {

struct Probe : SmartPointer {
    explicit Probe(int* destroyed) : destroyed_(destroyed) {}
    ~Probe() override { ++*destroyed_; }
    int* destroyed_;
};

struct Holder {
    // Storing null releases the held object, so a test need not call forget() itself.
    ~Holder() { setCounted(held, static_cast<Probe*>(nullptr)); }
    Probe* held = nullptr;
};

}  // namespace

TEST(SmartPointer, CountsHoldersAndDestroysOnLastForget) {
    int destroyed = 0;
    auto* p = new Probe(&destroyed);
    p->use();
    p->use();
    p->forget();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->getRefCount(), 1);
    p->forget();
    EXPECT_EQ(destroyed, 1);

    (new Probe(&destroyed))->forget();  // never used: one forget destroys it
    EXPECT_EQ(destroyed, 2);
}

TEST(SmartPointer, CopyStartsWithItsOwnCount) {
    int destroyed = 0;
    // These objects live on the stack, so forget() must not be called on them: the scope ends
    // their lives.
    Probe a(&destroyed);
    a.use();
    Probe b(a);
    EXPECT_EQ(b.getRefCount(), 0);
}

TEST(SmartPointer, SetterReplacesAndKeepsSameValueUntouched) {
    int destroyedA = 0, destroyedB = 0;
    // Declared after the two counters, so it is destroyed first and the release of b still writes
    // to a live integer.
    Holder h;
    auto* a = new Probe(&destroyedA);
    setCounted(h.held, a);
    // Setting the same object again must leave its count at 1, neither adding a holder nor
    // destroying it.
    setCounted(h.held, a);
    EXPECT_EQ(a->getRefCount(), 1);

    auto* b = new Probe(&destroyedB);
    setCounted(h.held, b);
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(b->getRefCount(), 1);
}

TEST(SmartPointer, SetterTakesNewBeforeReleasingOld) {
    // `child` is kept alive only by `parent`; replacing parent by child must
    // not destroy child on the way.
    struct Parent : SmartPointer {
        ~Parent() override { setCounted(child, static_cast<Probe*>(nullptr)); }
        Probe* child = nullptr;
    };
    int destroyed = 0;
    auto* parent = new Parent;
    setCounted(parent->child, new Probe(&destroyed));
    ISmartPointer* field = parent;
    // The plain initialisation of field counted nothing, so this records its hold on parent.
    parent->use();
    // The child goes from 1 to 2 holders, then parent dies and drops it back to 1. Releasing
    // parent first would have taken the child to 0 and left field dangling.
    setCounted(field, static_cast<ISmartPointer*>(parent->child));
    EXPECT_EQ(destroyed, 0);
    setCounted(field, static_cast<ISmartPointer*>(nullptr));
    EXPECT_EQ(destroyed, 1);
}

TEST(SmartPointer, ConcurrentUseForgetKeepsObjectAlive) {
    int destroyed = 0;
    auto* p = new Probe(&destroyed);
    // This extra hold keeps the count above zero however the two threads interleave, so only the
    // last forget() below can destroy the object.
    p->use();
    auto work = [p] {
        for (int i = 0; i < 100000; ++i) p->use();
        for (int i = 0; i < 100000; ++i) p->forget();
    };
    std::thread t1(work), t2(work);
    t1.join();
    t2.join();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(p->getRefCount(), 1);
    p->forget();
    EXPECT_EQ(destroyed, 1);
}
