/*
 * Delivers events to the registered observers, keeping a shortcut pointer in step with the list.
 */
#include "tyko/tools/designpattern/impl/Subject.hpp"

#include <algorithm>

namespace tyko::core::tools::dp::impl {

void Subject::addObserver(IObserver* observer) {
    if (observer == nullptr) {
        return;
    }
    observers.push_back(observer);
    refreshSingleObserver();
}

void Subject::removeObserver(IObserver* observer) {
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    refreshSingleObserver();
}

void Subject::refreshSingleObserver() {
    // Rerun after each list change: removing b from {a, b} makes a the shortcut, while {a, a} has
    // none.
    singleObserver = observers.size() == 1 ? observers.front() : nullptr;
}

void Subject::notify(EventInfo* event) {
    if (event == nullptr) {
        return;
    }
    const system::LocalCounted<EventInfo> hold(event);
    if (singleObserver != nullptr) {
        singleObserver->update(event, this);
        return;
    }
    // Reached with zero or several entries; with zero, only the reference in hold comes and goes.
    for (IObserver* observer : observers) {
        observer->update(event, this);
    }
}

}  // namespace tyko::core::tools::dp::impl
