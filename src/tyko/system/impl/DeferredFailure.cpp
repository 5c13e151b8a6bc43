#include "tyko/system/impl/DeferredFailure.hpp"

#include <mutex>
#include <utility>

namespace tyko::core::system::impl {

namespace {

std::mutex guard;
std::string kept;

}  // namespace

void DeferredFailure::record(const std::string& message) {
    const std::lock_guard<std::mutex> lock(guard);
    if (kept.empty()) {
        kept = message;
    }
}

std::string DeferredFailure::take() {
    const std::lock_guard<std::mutex> lock(guard);
    return std::exchange(kept, std::string());
}

}  // namespace tyko::core::system::impl
