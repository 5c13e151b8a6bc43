// A non-recursive POSIX mutex.
#pragma once

#include "tyko/system/ISynchronizer.hpp"

#include <pthread.h>

namespace tyko::core::system::impl {

// Copying is deleted because a pthread mutex is only valid at the address where it was
// initialised.
class SynchronizerLinux : public ISynchronizer, public SmartPointer {
public:
    SynchronizerLinux() { pthread_mutex_init(&mutex_, nullptr); }
    // Destroying a locked mutex is undefined in POSIX, so it must be unlocked first; ThreadGroup
    // releases and joins its workers before its lock goes.
    ~SynchronizerLinux() override { pthread_mutex_destroy(&mutex_); }
    SynchronizerLinux(const SynchronizerLinux&) = delete;
    SynchronizerLinux& operator=(const SynchronizerLinux&) = delete;

    void lock() override { pthread_mutex_lock(&mutex_); }
    void unlock() override { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace tyko::core::system::impl
