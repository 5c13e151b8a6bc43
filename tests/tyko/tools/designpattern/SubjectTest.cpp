/*
 * Checks how a subject hands events to its observers and who owns the event meanwhile. notify()
 * takes over a newly created event, passes it to the observers in registration order and then
 * drops its reference, also when an observer throws. ProbeEvent makes the moment of destruction
 * visible through a flag, and the recording observers append to a shared log that shows the order
 * of calls.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tyko/tools/designpattern/IObserver.hpp"
#include "tyko/tools/designpattern/impl/Subject.hpp"

namespace {

using tyko::core::tools::dp::EventInfo;
using tyko::core::tools::dp::IObserver;
using tyko::core::tools::dp::ISubject;
using tyko::core::tools::dp::impl::Subject;

// Sets the caller's flag when it is destroyed. The flag is held by reference and must therefore
// outlive the event.
class ProbeEvent : public EventInfo {
public:
    explicit ProbeEvent(bool& destroyed) : destroyed(destroyed) {}
    ~ProbeEvent() override { destroyed = true; }
    bool& destroyed;
};

class RecordingObserver : public IObserver {
public:
    RecordingObserver(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void update(EventInfo* event, ISubject* subject) override {
        // Holds because notify(nullptr) returns without calling observers.
        EXPECT_NE(event, nullptr);
        lastSubject = subject;
        log.push_back(name);
    }
    std::vector<std::string>& log;
    std::string name;
    ISubject* lastSubject = nullptr;
};

class ThrowingObserver : public IObserver {
public:
    void update(EventInfo*, ISubject*) override { throw std::runtime_error("observer failed"); }
};

TEST(SubjectTest, InterfaceIdentifier) {
    EXPECT_EQ(Subject().getInterface(), 0u);
    EXPECT_EQ(Subject(7).getInterface(), 7u);
}

TEST(SubjectTest, EventIsReleasedAfterDeliveryEvenWithoutObservers) {
    Subject subject;
    bool destroyed = false;
    subject.notify(new ProbeEvent(destroyed));
    EXPECT_TRUE(destroyed);
    subject.notify(nullptr);  // nothing to deliver, nothing to release
}

TEST(SubjectTest, ObserversAreCalledInRegistrationOrderOncePerEntry) {
    Subject subject;
    std::vector<std::string> log;
    RecordingObserver a(log, "a");
    RecordingObserver b(log, "b");
    subject.addObserver(&a);
    subject.addObserver(&b);
    // A second registration is kept as an entry of its own, so a is called both before and after
    // b.
    subject.addObserver(&a);
    bool destroyed = false;
    subject.notify(new ProbeEvent(destroyed));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_EQ(a.lastSubject, &subject);
    EXPECT_TRUE(destroyed);

    // One removal takes out both entries of a; b remains as the only observer.
    log.clear();
    subject.removeObserver(&a);
    subject.notify(new ProbeEvent(destroyed));
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));

    log.clear();
    subject.removeObserver(&b);
    subject.notify(new ProbeEvent(destroyed));
    EXPECT_TRUE(log.empty());
}

TEST(SubjectTest, AnObserverKeepingTheEventKeepsItAlive) {
    class KeepingObserver : public IObserver {
    public:
        void update(EventInfo* event, ISubject*) override {
            // Takes a reference of its own, since the one notify() holds is dropped after
            // delivery. The forget() in the test body balances it and destroys the event, after
            // which kept must not be used.
            event->use();
            kept = event;
        }
        EventInfo* kept = nullptr;
    } keeper;
    Subject subject;
    subject.addObserver(&keeper);
    bool destroyed = false;
    subject.notify(new ProbeEvent(destroyed));
    EXPECT_FALSE(destroyed);
    keeper.kept->forget();
    EXPECT_TRUE(destroyed);
}

TEST(SubjectTest, EventIsReleasedWhenAnObserverThrows) {
    Subject subject;
    ThrowingObserver thrower;
    subject.addObserver(&thrower);
    bool destroyed = false;
    // The exception reaches the caller, but the event has to be released while it passes through,
    // or it would leak.
    EXPECT_THROW(subject.notify(new ProbeEvent(destroyed)), std::runtime_error);
    EXPECT_TRUE(destroyed);
}

}  // namespace
