// BackgroundTask: one piece of work run on a thread of its own, from the
// system's thread factory, while the caller goes on:
//
//     BackgroundTask removal([&] { System::file().remove(path); });
//     ...                    // other work
//     removal.wait();        // joins; throws the work's failure, once
//
// Made for work that keeps one thread waiting on the kernel while the
// caller's threads compute: a large file's pages freed, or written to the
// page cache. When the factory gives no thread, the work runs in wait()
// on the caller instead. Destroyed without wait() (the caller is
// unwinding), it joins the thread and drops the work's failure, and work
// that never started does not run.
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/IThread.hpp"

#include <exception>
#include <functional>

namespace tyko::core::system::impl {

class BackgroundTask {
public:
    explicit BackgroundTask(std::function<void()> work);
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Waits for the end of the work (runs it when no thread took it) and
    // throws what it threw; a second call does nothing.
    void wait();

private:
    static void* run(void* self);
    void runWork();

    std::function<void()> work_;
    LocalCounted<IThread> thread_;
    std::exception_ptr failure_;
    bool waited_ = false;
};

}  // namespace tyko::core::system::impl
