/*
 * Relays progress to a set of counted listeners; one flag lets inc and finish through only after
 * init.
 */
#include "tyko/tools/designpattern/impl/SubjectIterator.hpp"

namespace tyko::core::tools::dp::impl {

AbstractSubjectIterator::~AbstractSubjectIterator() {
    for (IteratorListener* listener : listeners) {
        listener->forget();
    }
}

void AbstractSubjectIterator::addObserver(IteratorListener* listener) {
    // A repeated listener fails the insert and gains no second reference, matching the
    // destructor's single forget().
    if (listener != nullptr && listeners.insert(listener).second) {
        listener->use();
    }
}

void AbstractSubjectIterator::notifyInit() {
    notifying = true;
    for (IteratorListener* listener : listeners) {
        listener->init();
    }
}

void AbstractSubjectIterator::notifyInc(std::uint64_t n) {
    if (!notifying) {
        return;
    }
    for (IteratorListener* listener : listeners) {
        listener->inc(n);
    }
}

void AbstractSubjectIterator::notifyFinish() {
    if (!notifying) {
        return;
    }
    // Cleared before the calls, so another isDone() on the ended walk sends nothing more.
    notifying = false;
    for (IteratorListener* listener : listeners) {
        listener->finish();
    }
}

}  // namespace tyko::core::tools::dp::impl
