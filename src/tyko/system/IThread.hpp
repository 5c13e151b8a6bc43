// Operating-system threads and the services that create them.
//
// Threads come from System::thread().newThread(function, argument) and start
// running at once; a ThreadGroup (impl/ThreadGroup.hpp) collects the threads
// of one parallel dispatch, holds them back until start() and joins them.
#pragma once

#include "tyko/system/ISmartPointer.hpp"
#include "tyko/system/ISynchronizer.hpp"

#include <cstdint>
#include <functional>

namespace tyko::core::system {

class IThread : public virtual ISmartPointer {
public:
    // Thread identifier: the value of the POSIX thread handle.
    using Id = std::int64_t;
    // Entry function of a thread: takes and returns an untyped pointer.
    using mainloop = void* (*)(void*);

    ~IThread() override = default;
    virtual Id getId() const = 0;
    // Waits for the end of the thread.
    virtual void join() = 0;
};

class IThreadFactory {
public:
    // A new running thread with a count of 0; throws Exception when the
    // system cannot create it.
    virtual IThread* newThread(IThread::mainloop function, void* argument) = 0;
    // A new unlocked, non-recursive lock with a count of 0.
    virtual ISynchronizer* newSynchronizer() = 0;
    virtual IThread::Id getThreadSelf() = 0;
    virtual ~IThreadFactory() = default;
};

class IThreadGroup : public virtual ISmartPointer {
public:
    ~IThreadGroup() override = default;
    // Starts a thread running function(argument) and keeps it in the group.
    virtual void add(IThread::mainloop function, void* argument) = 0;
    // Releases the group's lock, then joins every thread in creation order.
    virtual void start() = 0;
    // The group's start lock (not use()-d for the caller).
    virtual ISynchronizer* getSynchro() = 0;
    // Calls function on every thread in creation order.
    virtual void foreach(const std::function<void(IThread*)>& function) = 0;
};

}  // namespace tyko::core::system
