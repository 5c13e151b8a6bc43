// The subject of the observer pattern: keeps its observers in registration
// order and calls each one synchronously for every event it notifies.
#pragma once

#include <vector>

#include "tyko/tools/designpattern/IObserver.hpp"

namespace tyko::core::tools::dp::impl {

class Subject : public ISubject {
public:
    Subject() = default;
    explicit Subject(const unsigned int& interfaceId) : interfaceId(interfaceId) {}
    ~Subject() override = default;
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    unsigned int getInterface() override { return interfaceId; }

    // An observer added twice is called twice per event. Null is ignored.
    void addObserver(IObserver* observer) override;
    // Removes every entry of `observer`.
    void removeObserver(IObserver* observer) override;

    // Takes a reference on `event` for the whole delivery, so an event created
    // with count 0 is destroyed once delivered, even when an observer throws.
    // A null event reaches no observer. Observers must not add or remove
    // observers of this subject from update().
    void notify(EventInfo* event) override;

private:
    void refreshSingleObserver();

    unsigned int interfaceId = 0;
    // The only observer when exactly one is registered: the common case of a
    // single reader is served by one direct call.
    IObserver* singleObserver = nullptr;
    std::vector<IObserver*> observers;
};

}  // namespace tyko::core::tools::dp::impl
