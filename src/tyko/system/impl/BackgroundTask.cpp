/*
 * Runs the work on a thread started by the constructor, or inside wait() when none could be
 * created. Either way runWork() keeps what the work throws in failure_, which wait() reads only
 * after the join.
 */
#include "tyko/system/impl/BackgroundTask.hpp"

#include "tyko/system/Exception.hpp"
#include "tyko/system/System.hpp"

#include <utility>

namespace tyko::core::system::impl {

BackgroundTask::BackgroundTask(std::function<void()> work) : work_(std::move(work)) {
    try {
        thread_ = System::thread().newThread(&BackgroundTask::run, this);
    } catch (const Exception&) {
        // No thread to spare: wait() runs the work.
    }
}

BackgroundTask::~BackgroundTask() {
    if (thread_) {
        thread_->join();
    }
}

void* BackgroundTask::run(void* self) {
    static_cast<BackgroundTask*>(self)->runWork();
    return nullptr;
}

void BackgroundTask::runWork() {
    try {
        work_();
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void BackgroundTask::wait() {
    if (waited_) {
        return;
    }
    // Set before anything can throw, so a second call never runs the work again.
    waited_ = true;
    if (thread_) {
        thread_->join();
        // Cleared so that the destructor does not join it again.
        thread_ = nullptr;
    } else {
        runWork();
    }
    if (failure_) {
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

}  // namespace tyko::core::system::impl
