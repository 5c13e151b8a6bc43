/*
 * Makes the POSIX thread and mutex objects with new, leaving the caller to delete them; a thread
 * is already started when newThread returns.
 */
#include "tyko/system/impl/ThreadFactoryLinux.hpp"

#include "tyko/system/impl/SynchronizerLinux.hpp"
#include "tyko/system/impl/ThreadLinux.hpp"

#include <pthread.h>

namespace tyko::core::system::impl {

IThread* ThreadFactoryLinux::newThread(IThread::mainloop function, void* argument) {
    return new ThreadLinux(function, argument);
}

ISynchronizer* ThreadFactoryLinux::newSynchronizer() { return new SynchronizerLinux(); }

// The same cast as ThreadLinux::getId, so ThreadGroup::find can compare the two.
IThread::Id ThreadFactoryLinux::getThreadSelf() { return static_cast<IThread::Id>(pthread_self()); }

}  // namespace tyko::core::system::impl
