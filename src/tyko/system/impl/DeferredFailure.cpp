/*
 * Keeps a process-wide list of the live objects, each entered by its constructor and removed by
 * its destructor, and record() walks it to hand out a message. One mutex guards both the list and
 * every first_, so first() returns a copy taken under the lock.
 */
#include "tyko/system/impl/DeferredFailure.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tyko::core::system::impl {

namespace {

std::mutex guard;
// The works under way.
std::vector<DeferredFailure*>& works() {
    static std::vector<DeferredFailure*> under;
    return under;
}

}  // namespace

DeferredFailure::DeferredFailure() {
    const std::lock_guard<std::mutex> lock(guard);
    works().push_back(this);
}

DeferredFailure::~DeferredFailure() {
    const std::lock_guard<std::mutex> lock(guard);
    works().erase(std::find(works().begin(), works().end(), this));
}

void DeferredFailure::record(const std::string& message) {
    const std::lock_guard<std::mutex> lock(guard);
    for (DeferredFailure* work : works()) {
        if (work->first_.empty()) {
            work->first_ = message;
        }
    }
}

std::string DeferredFailure::first() const {
    const std::lock_guard<std::mutex> lock(guard);
    return first_;
}

}  // namespace tyko::core::system::impl
