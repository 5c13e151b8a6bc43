// An iterator that behaves like the one it wraps and tells progress listeners
// when the walk starts (init), how many items went by (inc) and when it ends
// (finish). Long loops wrap their iterator in one, passing about a hundredth
// of the expected item count as `modulo` so that progress moves by percents.
//
// Notification rule: the first next() after first() reports inc(0), then every
// modulo-th next() reports inc(modulo); the remainder of the last incomplete
// step is left to the listener's finish(). finish() is sent once, by the first
// isDone() that answers true.
#pragma once

#include <cstdint>
#include <set>

#include "tyko/system/Exception.hpp"
#include "tyko/tools/designpattern/Iterator.hpp"
#include "tyko/tools/designpattern/IteratorListener.hpp"

namespace tyko::core::tools::dp::impl {

// The notifying half of a progress iterator; holds a reference on each listener.
class AbstractSubjectIterator {
public:
    AbstractSubjectIterator() = default;
    ~AbstractSubjectIterator();
    AbstractSubjectIterator(const AbstractSubjectIterator&) = delete;
    AbstractSubjectIterator& operator=(const AbstractSubjectIterator&) = delete;

    // Null is ignored; a listener already registered is not added twice.
    void addObserver(IteratorListener* listener);

protected:
    void notifyInit();
    void notifyInc(std::uint64_t n);
    void notifyFinish();

    std::set<IteratorListener*> listeners;
    // True between the init and the finish notifications.
    bool notifying = false;
};

template <class T>
class SubjectIterator : public Iterator<T>, public AbstractSubjectIterator {
public:
    SubjectIterator(Iterator<T>* iterator, std::uint32_t period, IteratorListener* listener = nullptr)
        : ref(iterator), modulo(period == 0 ? 1 : period) {
        if (ref == nullptr) {
            throw system::Exception("SubjectIterator: null iterator");
        }
        ref->use();
        addObserver(listener);
    }

    SubjectIterator(const SubjectIterator&) = delete;
    SubjectIterator& operator=(const SubjectIterator&) = delete;

    ~SubjectIterator() override { ref->forget(); }

    void first() override {
        if (!notifying) {
            notifyInit();
        }
        counter = 0;
        ref->first();
    }

    void next() override {
        ref->next();
        // counter stays within 0 .. modulo, so this is counter % modulo != 0
        // without a division on every item.
        if (counter != 0 && counter != modulo) {
            ++counter;
        } else {
            notifyInc(counter);
            counter = 1;
        }
    }

    bool isDone() override {
        const bool done = ref->isDone();
        if (done) {
            notifyFinish();
        }
        return done;
    }

    T& item() override { return ref->item(); }

    void setItem(T& slot) override { ref->setItem(slot); }

    // Clears the wrapper's own started flag too, so that a wrapper walked by a
    // parallel loop can be walked again.
    void reset() override {
        Iterator<T>::reset();
        ref->reset();
    }

private:
    Iterator<T>* ref;
    // Position in the current notification period.
    std::uint64_t counter = 0;
    // next() calls between two inc notifications; never 0.
    std::uint64_t modulo;
};

}  // namespace tyko::core::tools::dp::impl
