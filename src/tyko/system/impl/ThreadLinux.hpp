// A POSIX thread, started by its constructor.
#pragma once

#include "tyko/system/IThread.hpp"

#include <pthread.h>

namespace tyko::core::system::impl {

class ThreadLinux : public IThread, public SmartPointer {
public:
    // Throws ExceptionErrno "unable to create thread" when pthread_create fails.
    ThreadLinux(IThread::mainloop function, void* argument);
    // Neither joins nor detaches: the owner joins.
    ~ThreadLinux() override = default;
    ThreadLinux(const ThreadLinux&) = delete;
    ThreadLinux& operator=(const ThreadLinux&) = delete;

    Id getId() const override { return static_cast<Id>(thread_); }
    void join() override;

private:
    pthread_t thread_;
};

}  // namespace tyko::core::system::impl
